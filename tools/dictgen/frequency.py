"""How often each spelling of a reading occurs in real text.

The lexicons' costs say how likely an analyser thinks a word is, not which
spelling people write for a reading (規定 or 既定 for きてい, 見つける or
みつける). Counts from a corpus analysed with MeCab settle that: within a
reading, each doubling of a spelling's count moves it WEIGHT places up the
order the lexicon signals gave. A spelling that the corpus writes as a word
of its own but that no lexicon files under its reading joins the reading
(Counts.new_spellings).

Counts come from two files that tools/quality/build_sets.py writes for the
tuning half of its corpus (never the held-out half):
  freq.tsv  reading TAB surface TAB count, one row per analyser word;
  text.txt  the corpus text, one run of kana and kanji a line.
A spelling that the analyser reads as one word is counted by freq.tsv; one
that it cuts into several words (入れ替える is one, 飲んだ is two) is
counted where it stands written in the text.
"""

import collections
import math
import os
import re
import subprocess

# Places in a reading's order that one doubling of the count is worth.
WEIGHT = 1.5
# How often the counted text must write a spelling that the lexicons do not
# file under its reading before it joins the reading's words.
MIN_NEW_COUNT = 2
MAX_SPELLING_CHARS = 16
# The longest run of kanji words, in kana, that joins its reading as one
# compound, and how often the text must write it: once is enough, since
# both analysers must read it alike (chosen on the tuning half: twice or
# three times gave fewer phrases and sentences).
MAX_KANJI_RUN_KANA = 12
MIN_KANJI_RUN_COUNT = 1
IPADIC_UTF8 = "/var/lib/mecab/dic/ipadic-utf8"
JUMANDIC = "/var/lib/mecab/dic/juman-utf8"


def read_freq(path):
    counts = collections.defaultdict(int)
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 3:
                counts[(fields[0], fields[1])] += int(fields[2])
    return counts


def several_words(words):
    """The words MeCab with IPADIC cuts into more than one word."""
    words = sorted(words)
    if not words:
        return set()
    result = subprocess.run(["mecab", "-d", IPADIC_UTF8, "-Owakati"],
                            input="".join(w + "\n" for w in words),
                            capture_output=True, text=True, check=True)
    lines = result.stdout.split("\n")
    return {w for w, line in zip(words, lines) if len(line.split()) > 1}


def count_written(path, words, within=None):
    """How often each word occurs as written in the text; with `within` (a
    pattern), only inside the stretches of each line that it matches (the
    runs of hiragana, for a reading written in kana)."""
    counts = collections.defaultdict(int)
    if not path or not words:
        return counts
    words = set(words)
    longest = min(MAX_SPELLING_CHARS, max(len(w) for w in words))
    shortest = min(len(w) for w in words)
    with open(path, encoding="utf-8") as f:
        for line in f:
            text = line.rstrip("\n")
            for part in within.findall(text) if within else (text,):
                for i in range(len(part)):
                    for j in range(i + shortest,
                                   min(len(part), i + longest) + 1):
                        if part[i:j] in words:
                            counts[part[i:j]] += 1
    return counts


KATAKANA_RUN_RE = re.compile(r"[\u30a1-\u30fa\u30fc]+")


def count_katakana_runs(path):
    """How often each run of katakana stands whole in the text: the
    analyser cuts an unknown run anywhere (プロキシ as プロ + キシ), so a
    katakana word is only a word where it is the whole run."""
    counts = collections.Counter()
    if not path:
        return counts
    with open(path, encoding="utf-8") as f:
        for line in f:
            counts.update(KATAKANA_RUN_RE.findall(line))
    return counts


def analysed_tokens(path):
    """The text of `path` as MeCab with IPADIC cuts it: (surface, katakana
    reading, None for an unknown word) pairs, None where a sentence ends. A
    given name or a surname reads as "": the analyser takes a kanji it
    cannot place for a name (進 of 16進数 as すすむ), so no reading of it is
    to be trusted."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    result = subprocess.run(
        ["mecab", "-d", IPADIC_UTF8, "-F", "%m\t%f[7]\t%f[2]\n", "-U",
         "%m\t*\t*\n", "-E", "EOS\n"], input=text, capture_output=True,
        text=True, check=True)
    tokens = []
    for row in result.stdout.split("\n"):
        fields = row.split("\t")
        if len(fields) != 3:
            tokens.append(None)
            continue
        reading = None if fields[1] == "*" else fields[1]
        tokens.append((fields[0], "" if fields[2] == "人名" else reading))
    return tokens


def count_kanji_runs(path):
    """(reading, run) -> how often a run of kanji words that the analyser
    cuts into several (実部 as 実 + 部, 記譜法 as 記 + 譜 + 法) stands whole in the
    text between words that are not kanji, read as the analyser reads its
    pieces, where a second analyser reads the run the same way (the first
    reads each piece on its own: 符頭 as ふ + あたま). Such a run is a
    compound the text writes, though no lexicon files it."""
    if not path:
        return collections.Counter()
    counts = kanji_runs(analysed_tokens(path))
    confirmed = juman_readings(sorted({w for (_, w), n in counts.items()
                                       if n >= MIN_KANJI_RUN_COUNT}))
    return collections.Counter({(r, w): n for (r, w), n in counts.items()
                                if confirmed.get(w) == r})


def kanji_runs(tokens):
    """(reading, run) -> count of the runs of two or more kanji words in
    `tokens` (as analysed_tokens gives them). A run with a name in it
    counts for nothing, not even its other pieces."""
    counts = collections.Counter()
    run = []

    def close():
        if len(run) >= 2 and all(r for _, r in run):
            word = "".join(w for w, _ in run)
            reading = "".join(to_hiragana(r) for _, r in run)
            if len(reading) <= MAX_KANJI_RUN_KANA and is_hiragana(reading):
                counts[(reading, word)] += 1
        run.clear()

    for token in tokens:
        if token is not None and token[1] is not None and is_kanji(token[0]):
            run.append(token)
        else:
            close()
    close()
    return counts


def written_neighbours(path):
    """The pairs of neighbouring words, each with kanji or in katakana, that
    the text of `path` writes side by side (メッシュ + 点, 簡単 + 化), as the
    analyser cuts it; none without a path. Of a reading's cuts, the one into
    words that the text writes together is likelier."""
    if not path:
        return set()
    return neighbours(analysed_tokens(path))


def neighbours(tokens):
    """The (earlier, later) surfaces of neighbouring `tokens` (as
    analysed_tokens gives them) that both have kanji or are katakana."""
    def content(token):
        return token is not None and (has_kanji(token[0]) or
                                      is_katakana(token[0]))
    return {(a[0], b[0]) for a, b in zip(tokens, tokens[1:])
            if content(a) and content(b)}


def juman_readings(words):
    """word -> its reading by MeCab with JUMANDIC (empty without it)."""
    if not words or not os.path.isdir(JUMANDIC):
        return {}
    result = subprocess.run(["mecab", "-d", JUMANDIC],
                            input="".join(w + "\n" for w in words),
                            capture_output=True, text=True, check=True)
    out, reading, i = {}, [], 0
    for row in result.stdout.split("\n"):
        if row == "EOS":
            if i < len(words) and reading and None not in reading:
                out[words[i]] = "".join(reading)
            reading = []
            i += 1
        elif row:
            f = row.partition("\t")[2].split(",")
            reading.append(to_hiragana(f[5]) if len(f) > 5 and
                           is_hiragana(to_hiragana(f[5])) else None)
    return out


def is_katakana(text):
    return bool(text) and all("\u30a1" <= c <= "\u30fa" or c == "ー"
                              for c in text)


def is_hiragana(text):
    return bool(text) and all("\u3041" <= c <= "\u3096" or c == "ー"
                              for c in text)


def is_kanji_char(c):
    return "\u3400" <= c <= "\u9fff" or c == "々"


def has_kanji(text):
    return any(is_kanji_char(c) for c in text)


def is_kanji(text):
    return bool(text) and all(is_kanji_char(c) for c in text)


class Counts:
    """count(reading, word): the corpus count of that spelling."""

    def __init__(self, freq, corpus_path, words=()):
        """freq: (reading, word) -> count, as read_freq reads it."""
        self.freq = freq
        self.corpus_path = corpus_path
        self.katakana_runs = count_katakana_runs(corpus_path)
        self.kanji_runs = count_kanji_runs(corpus_path)
        self.written = {}
        self.count_written(words)

    def count_written(self, words):
        """Counts words as written in the corpus text where the analyser
        cuts them into several words."""
        if self.corpus_path:
            self.written = count_written(self.corpus_path,
                                         several_words(words))

    def count(self, reading, word):
        return self.freq.get((reading, word), 0) or self.written.get(word, 0)

    def new_spellings(self, known):
        """(reading, word) pairs that the counted text writes as a word of
        their own and that known(reading, word) does not file: a katakana
        word of three kana or more that stands whole at least once
        (パーティション), or a run of katakana that stands whole at least
        MIN_NEW_COUNT times where the analyser cuts it (プラグイン), or a run
        of kanji words that stands whole at least MIN_KANJI_RUN_COUNT times
        (実部, count_kanji_runs); a word of two characters or more with
        kanji (描画), or the reading's own kana spelling (あと), written at
        least MIN_NEW_COUNT times. Sorted."""
        out = []
        for (reading, word), n in sorted(self.freq.items()):
            if len(reading) < 2 or not is_hiragana(reading) or \
                    known(reading, word):
                continue
            if is_katakana(word):
                if len(word) < 3 or self.katakana_runs[word] < 1 \
                        or to_hiragana(word) != reading:
                    continue
            elif n < MIN_NEW_COUNT:
                continue
            elif not (has_kanji(word) and len(word) >= 2) and \
                    word != reading:
                continue
            out.append((reading, word))
        # The analyser cuts a katakana word it does not know into pieces
        # (プラグイン as プラグ + イン), so its counts never hold it; a run of
        # katakana that the text writes whole is such a word all the same.
        # So does it cut a compound of kanji (実部 as 実 + 部) that no lexicon
        # files; a run of kanji words written whole is such a compound.
        runs = [(to_hiragana(word), word, n >= MIN_NEW_COUNT and len(word) >= 3)
                for word, n in sorted(self.katakana_runs.items())]
        runs += [(reading, word, n >= MIN_KANJI_RUN_COUNT)
                 for (reading, word), n in sorted(self.kanji_runs.items())]
        found = set(out)
        for reading, word, enough in runs:
            if enough and is_hiragana(reading) and \
                    (reading, word) not in found and not known(reading, word):
                found.add((reading, word))
                out.append((reading, word))
        return sorted(out)


def to_hiragana(text):
    return "".join(chr(ord(c) - 0x60) if "\u30a1" <= c <= "\u30f6" else c
                   for c in text)


def reorder(words, counts, reading):
    """words (best first) reordered by corpus frequency."""
    return [w for _, w in sorted(enumerate(words), key=lambda iw: (
        iw[0] - WEIGHT * math.log2(1 + counts.count(reading, iw[1])), iw[0]))]
