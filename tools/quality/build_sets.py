#!/usr/bin/env python3
"""Builds the conversion evaluation sets from Japanese documentation packages.

The text comes from Debian documentation packages (downloaded, never
installed). Every document goes, by a hash of its key, into one of two
halves: the tuning half (frequency counts and weights may be taken from it)
and the held-out half (measurement only). The tuning half's documents are
split once more, by another bit of the hash, into a counted part (the
frequency counts) and a scored part (the tuning items), so that the tuning
figures are not taken on the text the counts come from. The documents of
COUNTED_PACKAGES are counted only, never cut into items. Each half yields
three sets:

  words      content words as written, 2-9 kana
  phrases    bunsetsu (a content word with its particles and endings),
             3-16 kana
  sentences  runs of text between punctuation, 6-40 kana

Readings come from MeCab with IPADIC and are kept only where MeCab with
JUMANDIC reads the same span the same way. The typed romaji is generated from
the reading and kept only when the service's own romaji conversion turns it
back into that reading (checked through tavio_convert).

Output (TSV: romaji, reading, expected text, document key) goes to
OUT/{tuning,heldout}/{words,phrases,sentences}.tsv, plus OUT/tuning/
freq.tsv (reading, surface, count over the counted text), OUT/tuning/
word_freq.tsv (the same for content words on their own in their base
form, the words a dictionary lists) and OUT/tuning/
text.txt (the counted text runs, one a line). Reproducible: the
same package versions give the same files.

Usage: build_sets.py --convert build/native/bin/tavio_convert [--out DIR]
"""

import argparse
import glob
import hashlib
import html
import os
import re
import subprocess
import sys
import zipfile
from collections import Counter

PACKAGES = {
    "kicad-doc-ja": "6.0.11+dfsg-1",
    "lilypond-doc-html-ja": "2.24.1-2",
    "scilab-doc-ja": "6.1.1+dfsg2-6",
    "debian-edu-doc-ja": "2.12.23~deb12u1",
    "debian-edu-doc-legacy-ja": "2.12.23~deb12u1",
}
# Counted only: their text goes into the frequency counts, never into an
# item set, so that the counts see more real text than the tuning half
# alone and the scored documents stay unseen.
COUNTED_PACKAGES = {
    "gnome-user-docs": "43.0-2",
    "debian-handbook": "11.20220922",
    "installation-guide-amd64": "20230508+deb12u1",
}
ANALYSER_PACKAGES = ["mecab", "mecab-ipadic-utf8", "mecab-jumandic-utf8"]
IPADIC = "/var/lib/mecab/dic/ipadic-utf8"
JUMANDIC = "/var/lib/mecab/dic/juman-utf8"

SET_SIZES = {"words": 2000, "phrases": 1000, "sentences": 300}
SET_LIMITS = {"words": (2, 9), "phrases": (3, 16), "sentences": (6, 40)}


def log(message):
    print(message, file=sys.stderr, flush=True)


def ensure_analysers():
    if all(os.path.isdir(d) for d in (IPADIC, JUMANDIC)):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "install", "-y"] + ANALYSER_PACKAGES,
                   check=True)


def fetch_packages(cache):
    """Downloads and unpacks each pinned package once into cache/NAME."""
    os.makedirs(cache, exist_ok=True)
    roots = {}
    for name, version in sorted({**PACKAGES, **COUNTED_PACKAGES}.items()):
        root = os.path.join(cache, name)
        roots[name] = root
        if os.path.isdir(root):
            continue
        debs = glob.glob(os.path.join(cache, f"{name}_*.deb"))
        if not debs:
            subprocess.run(["apt-get", "download", f"{name}={version}"],
                           cwd=cache, check=True)
            debs = glob.glob(os.path.join(cache, f"{name}_*.deb"))
        subprocess.run(["dpkg-deb", "-x", debs[0], root + ".tmp"], check=True)
        os.rename(root + ".tmp", root)
    return roots


# --- documents -------------------------------------------------------------

TAG_RE = re.compile(r"<[^>]+>")
DROP_RE = re.compile(r"<(script|style|pre|code|tt|kbd|samp)\b.*?</\1>",
                     re.S | re.I)
BLOCK_RE = re.compile(r"</?(p|div|h[1-6]|li|td|th|dt|dd|br|tr|table|ul|ol|"
                      r"blockquote|caption|title)\b[^>]*>", re.I)
H2_RE = re.compile(r"<h2\b", re.I)


def html_text(markup):
    markup = DROP_RE.sub(" ", markup)
    markup = BLOCK_RE.sub("\n", markup)
    return html.unescape(TAG_RE.sub("", markup))


def sections(markup):
    """Splits a long manual at its second-level headings."""
    parts = H2_RE.split(markup)
    return [parts[0]] + ["<h2" + p for p in parts[1:]]


def heading_key(section):
    match = re.search(r"<h2\b[^>]*>(.*?)</h2>", section, re.S | re.I)
    title = html_text(match.group(1)) if match else ""
    # Section numbers differ between editions of one manual; the title
    # keeps the same section of two editions in the same half.
    return re.sub(r"[\s0-9.]+", "", title)


def documents(roots):
    """Yields (key, text) for every document, in a fixed order."""
    for path in sorted(glob.glob(os.path.join(roots["kicad-doc-ja"],
                                              "usr/share/doc/kicad/help/ja/"
                                              "*.html"))):
        with open(path, encoding="utf-8", errors="replace") as f:
            markup = f.read()
        for i, section in enumerate(sections(markup)):
            yield f"kicad/{os.path.basename(path)}#{i}", html_text(section)
    for path in sorted(glob.glob(os.path.join(roots["lilypond-doc-html-ja"],
                                              "**/*.html"), recursive=True)):
        # The big pages repeat the split pages; reading both would put one
        # text into both halves.
        if os.path.islink(path) or "-big-page" in path:
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = html_text(f.read())
        yield "lilypond/" + os.path.relpath(path, roots[
            "lilypond-doc-html-ja"]), text
    for jar in sorted(glob.glob(os.path.join(roots["scilab-doc-ja"],
                                             "**/*.jar"), recursive=True)):
        with zipfile.ZipFile(jar) as z:
            for name in sorted(z.namelist()):
                if name.endswith(".html"):
                    text = html_text(z.read(name).decode("utf-8", "replace"))
                    yield "scilab/" + name, text
    for name in ("debian-edu-doc-ja", "debian-edu-doc-legacy-ja"):
        for path in sorted(glob.glob(os.path.join(roots[name],
                                                  "usr/share/doc/*/*.html"))):
            with open(path, encoding="utf-8", errors="replace") as f:
                markup = f.read()
            for section in sections(markup):
                yield "debian-edu/" + heading_key(section), html_text(section)


def counted_documents(roots):
    """Yields (key, text) for every document of COUNTED_PACKAGES."""
    patterns = (("gnome-user-docs", "usr/share/help/ja/**/*.page"),
                ("debian-handbook",
                 "usr/share/doc/debian-handbook/html/ja-JP/*.html"),
                ("installation-guide-amd64",
                 "usr/share/doc/installation-guide-amd64/ja/*.html"))
    for name, pattern in patterns:
        for path in sorted(glob.glob(os.path.join(roots[name], pattern),
                                     recursive=True)):
            if os.path.islink(path):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = html_text(f.read())
            yield f"{name}/" + os.path.relpath(path, roots[name]), text


def half_of(key):
    digest = hashlib.sha256(key.encode("utf-8")).digest()
    return "heldout" if digest[0] & 1 else "tuning"


def tuning_part(key):
    """The tuning half's documents are counted or scored, never both: the
    frequency counts that order the dictionary must not come from the very
    text the tuning items are cut from, or the tuning figures would show
    how well the data remembers its own text."""
    digest = hashlib.sha256(key.encode("utf-8")).digest()
    return "score" if digest[0] & 2 else "count"


# --- text and analysis -------------------------------------------------------

JAPANESE_RE = re.compile(r"[\u3041-\u3096\u30a1-\u30fa\u30fc\u4e00-\u9fff"
                         r"\u3005]+")


def chunks(text):
    """Runs of kana and kanji: what a user types as one conversion."""
    for line in text.splitlines():
        for match in JAPANESE_RE.finditer(line):
            chunk = match.group(0)
            if len(chunk) >= 2:
                yield chunk


def to_hiragana(text):
    return "".join(chr(ord(c) - 0x60) if "\u30a1" <= c <= "\u30f6" else c
                   for c in text)


def run_mecab(dic, lines):
    """Analyses lines (one chunk each); returns one token list per line."""
    result = subprocess.run(["mecab", "-d", dic], input="\n".join(lines) +
                            "\n", capture_output=True, text=True, check=True)
    out, tokens = [], []
    for row in result.stdout.split("\n"):
        if row == "EOS":
            out.append(tokens)
            tokens = []
        elif row:
            surface, _, feature = row.partition("\t")
            tokens.append((surface, feature.split(",")))
    return out


def ipadic_tokens(analysis):
    """(surface, reading, pos, pos1, conjugation form), hiragana readings."""
    tokens = []
    for surface, f in analysis:
        reading = f[7] if len(f) > 7 and f[7] != "*" else None
        if reading is None:
            reading = surface if re.fullmatch(
                r"[\u3041-\u3096\u30a1-\u30fa\u30fc]+", surface) else None
        tokens.append((surface, to_hiragana(reading) if reading else None,
                       f[0], f[1] if len(f) > 1 else "*",
                       f[5] if len(f) > 5 else "*"))
    return tokens


def juman_tokens(analysis):
    tokens = []
    for surface, f in analysis:
        reading = f[5] if len(f) > 5 and f[5] != "*" else None
        if reading is None and re.fullmatch(
                r"[\u3041-\u3096\u30a1-\u30fa\u30fc]+", surface):
            reading = surface
        tokens.append((surface, to_hiragana(reading) if reading else None))
    return tokens


def boundaries(tokens):
    """Maps each token boundary (character offset) to the reading so far."""
    marks, offset, reading = {0: ""}, 0, ""
    for token in tokens:
        offset += len(token[0])
        reading = reading + token[1] if reading is not None and \
            token[1] is not None else None
        marks[offset] = reading
    return marks


def confirmed(ip_marks, ju_marks, start, end):
    """True when both analysers cut at start and end and read it alike."""
    if not all(x in ju_marks for x in (start, end)):
        return False
    a0, a1, b0, b1 = ip_marks[start], ip_marks[end], ju_marks[start], \
        ju_marks[end]
    if None in (a0, a1, b0, b1):
        return False
    return a1[len(a0):] == b1[len(b0):]


CONTENT = {"名詞", "動詞", "形容詞", "副詞", "連体詞", "接続詞", "感動詞"}
ATTACHED_POS1 = {"非自立", "接尾"}


def phrase_spans(tokens):
    """Bunsetsu as (start token, end token): a content word and what follows.

    A new phrase starts at a prefix or an independent content word, except
    that nouns and suffixes following a noun continue a compound."""
    spans, start = [], 0
    for i, (surface, _, pos, pos1, _) in enumerate(tokens):
        if i == 0:
            continue
        prev = tokens[i - 1]
        starts = False
        if pos == "接頭詞":
            starts = True
        elif pos in CONTENT and pos1 not in ATTACHED_POS1:
            starts = not (prev[2] == "接頭詞" or
                          (pos == "名詞" and prev[2] == "名詞"))
        if starts:
            spans.append((start, i))
            start = i
    spans.append((start, len(tokens)))
    return spans


# --- romaji ---------------------------------------------------------------

ROMAJI = {}


def _table():
    rows = ("あa いi うu えe おo かka きki くku けke こko さsa しshi すsu せse "
            "そso たta ちchi つtsu てte とto なna にni ぬnu ねne のno はha ひhi "
            "ふfu へhe ほho まma みmi むmu めme もmo やya ゆyu よyo らra りri "
            "るru れre ろro わwa をwo がga ぎgi ぐgu げge ごgo ざza じji ずzu "
            "ぜze ぞzo だda ぢdi づdu でde どdo ばba びbi ぶbu べbe ぼbo ぱpa "
            "ぴpi ぷpu ぺpe ぽpo ゔvu ぁxa ぃxi ぅxu ぇxe ぉxo ゃxya ゅxyu ょxyo "
            "ゎxwa ーー")
    for item in rows.split():
        ROMAJI[item[0]] = item[1:].replace("ー", "-")
    for base, stem in (("き", "ky"), ("し", "sh"), ("ち", "ch"), ("に", "ny"),
                       ("ひ", "hy"), ("み", "my"), ("り", "ry"), ("ぎ", "gy"),
                       ("じ", "j"), ("び", "by"), ("ぴ", "py")):
        for small, vowel in (("ゃ", "a"), ("ゅ", "u"), ("ょ", "o")):
            ROMAJI[base + small] = stem + vowel
    for pair, romaji in (("しぇ", "she"), ("ちぇ", "che"), ("じぇ", "je"),
                         ("てぃ", "thi"), ("でぃ", "dhi"), ("ふぁ", "fa"),
                         ("ふぃ", "fi"), ("ふぇ", "fe"), ("ふぉ", "fo"),
                         ("うぃ", "whi"), ("うぇ", "we"), ("ゔぁ", "va"),
                         ("ゔぃ", "vi"), ("ゔぇ", "ve"), ("ゔぉ", "vo"),
                         ("でゅ", "dhu"), ("とぅ", "twu")):
        ROMAJI[pair] = romaji


_table()


def to_romaji(reading):
    """The romaji a user would type for a hiragana reading, or None."""
    out, i = [], 0
    while i < len(reading):
        c = reading[i]
        if c == "ん":
            out.append("nn")
            i += 1
            continue
        if c == "っ":
            nxt = to_romaji(reading[i + 1:i + 3]) if i + 1 < len(reading) \
                else None
            if nxt and nxt[0] not in "aiueon-":
                out.append(nxt[0])
            else:
                out.append("xtu")
            i += 1
            continue
        pair = reading[i:i + 2]
        if len(pair) == 2 and pair in ROMAJI:
            out.append(ROMAJI[pair])
            i += 2
        elif c in ROMAJI:
            out.append(ROMAJI[c])
            i += 1
        else:
            return None
    return "".join(out)


def service_readings(convert, romaji_list):
    """romaji_to_kana of each text, through the service (q input commits
    the kana of the rest)."""
    result = subprocess.run([convert, "--default-commit", "--tsv"],
                            input="".join("q" + r + "\n" for r in romaji_list),
                            capture_output=True, text=True, check=True)
    out = {}
    for line in result.stdout.split("\n"):
        if line:
            typed, _, kana = line.partition("\t")
            out[typed[1:]] = kana
    return out


# --- main -------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--convert", required=True)
    parser.add_argument("--out", default="build/quality")
    parser.add_argument("--cache", default="build/quality/packages")
    args = parser.parse_args()
    ensure_analysers()
    roots = fetch_packages(args.cache)

    docs = [(half_of(k), k, t) for k, t in documents(roots)]
    extra = [("counted", k, t) for k, t in counted_documents(roots)]
    log(f"{len(docs)} documents, {len(extra)} counted only")
    all_chunks = []  # (half, key, chunk)
    seen = set()
    # The counted-only documents come last: a text they share with an item
    # document stays that document's.
    for half, key, text in docs + extra:
        for chunk in chunks(text):
            # The same text in two editions counts once.
            if chunk in seen:
                continue
            seen.add(chunk)
            all_chunks.append((half, key, chunk))
    log(f"{len(all_chunks)} distinct chunks")
    ip = run_mecab(IPADIC, [c for _, _, c in all_chunks])
    ju = run_mecab(JUMANDIC, [c for _, _, c in all_chunks])

    items = {h: {s: {} for s in SET_SIZES} for h in ("tuning", "heldout")}
    freq = Counter()
    word_freq = Counter()
    for (half, key, chunk), ip_an, ju_an in zip(all_chunks, ip, ju):
        counted = half == "counted" or (half == "tuning" and
                                        tuning_part(key) == "count")
        tokens = ipadic_tokens(ip_an)
        jtokens = juman_tokens(ju_an)
        if "".join(t[0] for t in tokens) != chunk or \
                "".join(t[0] for t in jtokens) != chunk:
            continue
        ip_marks, ju_marks = boundaries(tokens), boundaries(jtokens)
        offsets = [0]
        for t in tokens:
            offsets.append(offsets[-1] + len(t[0]))

        def add(kind, a, b):
            start, end = offsets[a], offsets[b]
            if not confirmed(ip_marks, ju_marks, start, end):
                return
            reading = ip_marks[end][len(ip_marks[start]):]
            low, high = SET_LIMITS[kind]
            if not low <= len(reading) <= high:
                return
            surface = chunk[start:end]
            if not counted:
                items[half][kind].setdefault((reading, surface), key)

        for i, t in enumerate(tokens):
            if counted and t[1]:
                freq[(t[1], t[0])] += 1
                # Words standing on their own, as a dictionary lists them:
                # not a stem (渡し of 渡す), a suffix (器 of 変換器) or a
                # particle (the て that is not 手). Nouns that lean on what
                # comes before and are written in kanji (以下, 以外) are
                # still words a dictionary lists and people convert; in kana
                # (the よう of ように, こと) they are grammar, which would
                # otherwise push 用 and 事 down their readings.
                leaning_noun = t[2] == "名詞" and t[3] == "非自立" and \
                    any("\u3400" <= c <= "\u9fff" for c in t[0])
                if t[2] in CONTENT and (t[3] not in ATTACHED_POS1 or
                                        leaning_noun) and \
                        t[4] in ("*", "基本形"):
                    word_freq[(t[1], t[0])] += 1
            # Words as a dictionary lists them: no conjugated stems.
            if t[2] in CONTENT and t[3] not in ("数", "非自立", "接尾",
                                                "代名詞") and \
                    t[4] in ("*", "基本形"):
                add("words", i, i + 1)
        for a, b in phrase_spans(tokens):
            add("phrases", a, b)
        # A run that starts with a particle or an ending is the tail of a
        # sentence cut by a Latin word, not something typed on its own.
        if tokens and tokens[0][2] not in ("助詞", "助動詞"):
            add("sentences", 0, len(tokens))

    for half in ("tuning", "heldout"):
        folder = os.path.join(args.out, half)
        os.makedirs(folder, exist_ok=True)
        for kind, size in SET_SIZES.items():
            pool = sorted(items[half][kind].items(), key=lambda kv: hashlib.
                          sha256("\t".join(kv[0]).encode()).hexdigest())
            romaji = {r: to_romaji(r) for (r, _), _ in pool}
            checked = service_readings(args.convert, sorted(
                {x for x in romaji.values() if x}))
            chosen = []
            for (reading, surface), key in pool:
                typed = romaji[reading]
                if typed and checked.get(typed) == reading:
                    chosen.append((typed, reading, surface, key))
                if len(chosen) == size:
                    break
            with open(os.path.join(folder, kind + ".tsv"), "w",
                      encoding="utf-8") as f:
                for row in chosen:
                    f.write("\t".join(row) + "\n")
            log(f"{half}/{kind}: {len(chosen)} of {len(pool)} candidates")
    with open(os.path.join(args.out, "tuning", "text.txt"), "w",
              encoding="utf-8") as f:
        for half, key, chunk in all_chunks:
            if half == "counted" or (half == "tuning" and
                                     tuning_part(key) == "count"):
                f.write(chunk + "\n")
    for name, counts in (("freq.tsv", freq), ("word_freq.tsv", word_freq)):
        with open(os.path.join(args.out, "tuning", name), "w",
                  encoding="utf-8") as f:
            for (reading, surface), count in sorted(counts.items()):
                f.write(f"{reading}\t{surface}\t{count}\n")


if __name__ == "__main__":
    main()
