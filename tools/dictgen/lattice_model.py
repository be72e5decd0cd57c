#!/usr/bin/env python3
"""Generates the word lattice model beside the dictionary texts.

The conversion engine finds the best conversion of a whole reading as the
cheapest path through a lattice of dictionary words. This script gives every
word of the general sources (core vocabulary, main vocabulary, loanwords) a
left and a right connection class and a word cost, adds the kana function
words, endings and conjugated stems that the texts do not list, and writes
IPADIC's connection matrix reduced to the classes in use.

Where the costs come from:
  - connection classes and the connection matrix: IPADIC (matrix.def and
    the left/right context ids of each entry), found by analysing each word
    with MeCab;
  - word costs: the analysed cost of the reading's best word (so a reading
    costs what an analyser thinks such a word costs), plus a step per place
    in the reading's order. The order is the dictionary texts' own (the
    generator's spelling preferences), reordered by how often each spelling
    occurs in real text when frequency counts are given; a word counted
    often also costs less against the words of other readings
    (count_discount), so that a compound is cut into the words people
    write.

Usage:
  lattice_model.py [--data service/dictionary/data]
                   [--freq build/quality/tuning/freq.tsv]
                   [--corpus build/quality/tuning/text.txt]

--freq gives (reading, spelling, count) from analysing a corpus with MeCab;
--corpus gives the corpus text itself, in which every spelling the
dictionary lists is counted as it is written (so that spellings of several
analyser words, such as あります, are counted too). Build both with
tools/quality/build_sets.py, whose tuning half is meant for this.
Writes DATA/lattice_model.bin; byte-identical for the same inputs.

Layout (all little-endian):
  "TVLM", u32 version (4), u32 class count C, u32 entry count E,
  u32 extra text bytes X, u32 class of unknown katakana words, i32 their
  base cost, i32 their cost per character, i32 the discount for kana that
  look foreign, u32 kana symbol count K (88, or 0 for no kana pairs), u32
  neighbour slot count N;
  i16 connection cost [C][C] (right class of the earlier word, left class
  of the later one; class 0 is the start and end of the reading);
  i16 kana pair score [K][K] (earlier kana, later kana; symbols ぁ..ゖ as
  0..85, ー as 86, the edge of a span as 87): hundredths of a nat of how
  much likelier the pair is inside a katakana word than inside the reading
  of a kanji word, from the words of the general texts;
  E entry keys (u64 FNV-1a of reading TAB word), ascending;
  E u16 left classes, E u16 right classes, E i32 word costs;
  N neighbour slots (neighbour_table of the neighbour_keys: u64
  neighbour_key of the earlier and the later word, and of each word and the
  empty text; N a power of two or 0):
  the words with kanji or in katakana that the counted text writes side
  by side (frequency.written_neighbours);
  X bytes of extra words, lines "reading TAB word TAB left TAB right TAB
  cost" sorted by reading bytes, then word bytes.
"""

import argparse
import math
import os
import re
import struct
import subprocess
import sys
from collections import defaultdict

import frequency

IPADIC_SRC = "/usr/share/mecab/dic/ipadic"
IPADIC_UTF8 = "/var/lib/mecab/dic/ipadic-utf8"
GENERAL_TEXTS = ["core.tsv", "main.tsv", "main_supplementary.tsv",
                 "loanwords.tsv"]

# Word cost added per place in a reading's order, and the weight of one
# doubling of the frequency count (in places). Chosen on the tuning half.
RANK_STEP = 4000
FREQ_WEIGHT = 1.5
# A word that is one dictionary entry but several analyser words is a unit
# people write: a little cheaper than its parts.
UNIT_BONUS = 200
COST_LIMIT = 30000
# Kana that no word covers, read as a katakana word: IPADIC's noun class and
# about its cost for an unknown katakana run.
UNKNOWN_CLASS = 1285
# IPADIC's class of a plain noun (名詞,一般).
NOUN_CLASS = 1285
UNKNOWN_BASE_COST = 7000
UNKNOWN_CHAR_COST = 2000
# The kana pair table (kana_pairs) tells foreign-looking kana apart, so the
# flat discount for a long-vowel mark or a small vowel is no longer needed.
UNKNOWN_FOREIGN_DISCOUNT = 0
MAX_WORD_CHARS = 16
# What a euphonic stem (読ん, 書い) costs going on into anything but the た
# or て it was formed for.
EUPHONIC_STEM_BREAK_COST = 6000
# Auxiliary verbs after a te-form, and how much cheaper that connection is.
TE_AUXILIARIES = {"ある", "いる", "おく", "しまう", "いく", "くる", "みる"}
TE_AUXILIARY_BONUS = 5000
# How much cheaper a reading's first word is than the reading cut into
# other words.
FIRST_WORD_MARGIN = 500
# The lattice charges every word after the first this much but a particle
# of one kana, which joins words rather than cutting one. Particles of more
# kana (のみ, から) join words just as much, so they cost this much less
# here (関数でのみ, not 関数デノミ).
JOINING_WORD_BONUS = 700


def log(message):
    print(message, file=sys.stderr, flush=True)


def fnv1a64(text):
    h = 0xcbf29ce484222325
    for byte in text.encode("utf-8"):
        h ^= byte
        h = (h * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def neighbour_key(earlier, later):
    """The key of two words written side by side: made of their hashes, so
    that the lattice hashes each of its words once."""
    return ((fnv1a64(earlier) * 0x9E3779B97F4A7C15) ^ fnv1a64(later)) & \
        0xFFFFFFFFFFFFFFFF


def neighbour_keys(pairs):
    """The keys of the pairs, and for each word of a pair the key of the word
    with the empty text after it (it begins a pair) or before it (it ends
    one): the lattice asks those once per word, and for a pair only where
    both answer yes."""
    keys = set()
    for earlier, later in pairs:
        keys.add(neighbour_key(earlier, later))
        keys.add(neighbour_key(earlier, ""))
        keys.add(neighbour_key("", later))
    return keys


def neighbour_table(keys):
    """The keys in a hash table of a power of two slots, at most half full,
    0 for an empty slot (a key of 0 is left out): each key sits at its
    neighbour_slot or the first empty slot after it, wrapping around. No
    keys, no slots."""
    keys = sorted(k for k in keys if k)
    if not keys:
        return []
    bits = 1
    while (1 << bits) < 2 * len(keys):
        bits += 1
    table = [0] * (1 << bits)
    for key in keys:
        i = neighbour_slot(key, bits)
        while table[i]:
            i = (i + 1) & ((1 << bits) - 1)
        table[i] = key
    return table


def neighbour_slot(key, bits):
    """Where a key's probe begins in a table of 2**bits slots: the top bits
    of the key times an odd constant, which spreads the pair's hashes."""
    return ((key * 0xD6E8FEB86659FD93) & 0xFFFFFFFFFFFFFFFF) >> (64 - bits)


def to_hiragana(text):
    return "".join(chr(ord(c) - 0x60) if "\u30a1" <= c <= "\u30f6" else c
                   for c in text)


def read_texts(data):
    """reading -> words, best first (score descending, then word bytes)."""
    by_reading = defaultdict(dict)
    for name in GENERAL_TEXTS:
        with open(os.path.join(data, name), encoding="utf-8") as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                fields = line.rstrip("\n").split("\t")
                if len(fields) < 3:
                    continue
                reading, word, score = fields[0], fields[1], int(fields[2])
                old = by_reading[reading].get(word)
                if old is None or score > old:
                    by_reading[reading][word] = score
    return {r: [w for w, _ in sorted(ws.items(), key=lambda kv: (
        -kv[1], kv[0].encode()))] for r, ws in by_reading.items()}


TOKENS = {}  # word -> its analyser tokens, for words of several


def analyse(words):
    """word -> (left id, right id, internal cost, hiragana reading, POS
    subclass of a one-token word)."""
    fmt = "%m\t%phl\t%phr\t%pw\t%pC\t%f[7]\t%f[1]\n"
    result = subprocess.run(
        ["mecab", "-d", IPADIC_UTF8, "-F", fmt, "-E", "EOS\n",
         "-U", "%m\t%phl\t%phr\t%pw\t%pC\t*\t*\n"],
        input="".join(w + "\n" for w in words), capture_output=True,
        text=True, check=True)
    out, tokens, i = {}, [], 0
    for row in result.stdout.split("\n"):
        if row == "EOS":
            if i < len(words) and tokens:
                cost = sum(t[3] for t in tokens) + sum(t[4] for t in
                                                       tokens[1:])
                reading = "".join(to_hiragana(t[5]) if t[5] != "*" else
                                  t[0] for t in tokens)
                if len(tokens) > 1:
                    cost -= UNIT_BONUS
                    TOKENS[words[i]] = list(tokens)
                pos1 = tokens[0][6] if len(tokens) == 1 else "*"
                out[words[i]] = (tokens[0][1], tokens[-1][2], cost, reading,
                                 pos1)
            tokens = []
            i += 1
        elif row:
            f = row.split("\t")
            if len(f) >= 7:
                tokens.append((f[0], int(f[1]), int(f[2]), int(f[3]),
                               int(f[4]), f[5], f[6]))
    return out


def ipadic_rows():
    for name in sorted(os.listdir(IPADIC_SRC)):
        if not name.endswith(".csv"):
            continue
        with open(os.path.join(IPADIC_SRC, name), encoding="euc-jp",
                  errors="replace") as f:
            for line in f:
                f_ = line.rstrip("\n").split(",")
                if len(f_) >= 12:
                    yield f_


def read_matrix():
    with open(os.path.join(IPADIC_SRC, "matrix.def")) as f:
        rows, cols = map(int, f.readline().split())
        matrix = [[0] * cols for _ in range(rows)]
        for line in f:
            r, c, v = map(int, line.split())
            matrix[r][c] = v
    return matrix


WORDLIKE = re.compile(r"[\u3041-\u3096\u30a1-\u30fa\u30fc\u3400-\u9fff"
                      r"\uff21-\uff3a\uff41-\uff5aA-Za-z]")
KATAKANA = re.compile(r"[\u30a1-\u30fa]")
KATAKANA_WORD = re.compile(r"[\u30a1-\u30fa\u30fc]+")
KANJI_WORD = re.compile(r"[\u3400-\u9fff]+")
# How much cheaper a leaning kanji noun (以下) is where it stands on its
# own. Chosen on the tuning half.
STANDING_NOUN_BONUS = 1500
KATAKANA_PENALTY = 4000
NUMERAL_PENALTY = 6000
UNLISTED_PENALTY = 2000
ACROSS_CLASSES = True
# A suffix the counted text writes at least this often (化, 後, 内) is priced
# by its own class, not behind the nouns of its reading.
SUFFIX_MIN_COUNT = 20
# The polite prefixes, written in kana before a noun.
POLITE_PREFIXES = {"ご", "お"}
FUNCTION_POS = {"助詞", "助動詞"}
# IPADIC's subclasses of prefixes and suffixes.
AFFIX_POS1 = {"接尾", "名詞接続", "数接続", "動詞接続", "形容詞接続"}
ATTACHED = {"非自立", "接尾"}
PREFIX_POS1 = AFFIX_POS1 - {"接尾"}
# A word the counted text writes often is likelier to be what a span of a
# reading is than a rare word of another reading: a listed word costs this
# much less per doubling of its count (伝達 + 関数 + 表現, not 伝達 + 間 +
# 数表現; 上位 + 桁 + 数, not 上位 + 家 + 多数). Chosen on the tuning half.
COUNT_DISCOUNT = 300
# A reading that the counted text writes in kana at least this often, but
# never as any of its kanji words, costs this much more as those words.
KANA_READING_MIN_COUNT = 20
KANA_READING_PENALTY = 2000
# A compound of kanji or katakana that the analyser cuts and the counted
# text writes at least this often costs its dearest piece
# (written_compound_cost).
COMPOUND = re.compile(r"[\u30a1-\u30fa\u30fc\u3400-\u9fff]+")
WRITTEN_COMPOUND_MIN_COUNT = 2

KANA_SYMBOLS = 88
KANA_EDGE = KANA_SYMBOLS - 1
HIRAGANA_WORD = re.compile(r"[\u3041-\u3096\u30fc]+")


def kana_symbol(c):
    if "\u3041" <= c <= "\u3096":
        return ord(c) - 0x3041
    return 86 if c == "\u30fc" else None


def kana_pairs(texts):
    """The kana pair table: for each pair of neighbouring kana (and each
    kana at the start or end), the log of how much likelier it is among
    the readings of the katakana words of the texts than among those of
    their kanji words, in hundredths of a nat. Kana typed for a word that
    no dictionary lists read as katakana by it (ぱーてぃしょん), not as
    kanji (せんよう)."""
    counts = ([0] * (KANA_SYMBOLS * KANA_SYMBOLS),
              [0] * (KANA_SYMBOLS * KANA_SYMBOLS))
    for reading, ws in texts.items():
        if not HIRAGANA_WORD.fullmatch(reading):
            continue
        kinds = set()
        for w in ws:
            if KATAKANA_WORD.fullmatch(w) and to_hiragana(w) == reading:
                kinds.add(0)
            elif KANJI_WORD.search(w):
                kinds.add(1)
        symbols = [KANA_EDGE] + [kana_symbol(c) for c in reading] + \
            [KANA_EDGE]
        for kind in kinds:
            for a, b in zip(symbols, symbols[1:]):
                counts[kind][a * KANA_SYMBOLS + b] += 1
    totals = [sum(c) for c in counts]
    seen = sum(1 for k, n in zip(*counts) if k or n)
    table = []
    for k, n in zip(*counts):
        llr = math.log((k + 0.5) / (totals[0] + 0.5 * seen)) - \
            math.log((n + 0.5) / (totals[1] + 0.5 * seen))
        table.append(max(-32768, min(32767, round(100 * llr))))
    return table


def count_discount(word, count):
    """How much cheaper a listed word is for being counted `count` times
    under its reading. A word of one character (点, 性) is as often a piece
    of a longer word as a word of its own, and a word in hiragana alone
    (ない, こと) is counted mostly where it is grammar (the auxiliary ない,
    the こと of ことができる), so for neither does the count say where words
    begin."""
    if count <= 0 or len(word) < 2 or HIRAGANA_WORD.fullmatch(word):
        return 0
    return int(COUNT_DISCOUNT * math.log2(1 + count))


def unlisted_penalty(pos, pos1, surface, reading, conjugation,
                     reading_listed):
    """What an IPADIC row that the texts do not list costs more, where they
    list its reading: a spelling people do not choose (下さい under
    ください). Grammar written in kana is the spelling people write, listed
    or not: auxiliary verbs after a te-form (書いていきます, not 書いて行き
    ます), the polite prefixes before a noun (ご利用, お問い合わせ), whatever
    the texts list under ご and お, and the auxiliaries (the たく of 読みたく
    ない, which 宅 and 卓 must not make dearer), but the classical ones (the
    つ of 文語), which modern text does not write."""
    if not reading_listed:
        return 0
    if pos == "動詞" and pos1 == "非自立" and surface == reading:
        return 0
    if pos == "接頭詞" and surface in POLITE_PREFIXES:
        return 0
    if pos == "助動詞" and surface == reading and \
            not conjugation.startswith("文語"):
        return 0
    return UNLISTED_PENALTY


def takes_its_place(word, classes, analysed_classes, several_words):
    """Whether `word` in `classes` takes the place its reading's order gives
    it. Kana that the analyser reads as several words (the し + た of した)
    are counted where text writes those words; their rarer reading as one
    word (the noun した) must not take the place that count earns, or it
    undercuts the reading's nouns (した + から for 下から)."""
    return not (several_words and classes != analysed_classes and
                HIRAGANA_WORD.fullmatch(word))


def written_compound_cost(word, piece_costs, cost, written):
    """The cost of a word that the analyser cuts into pieces costing
    `piece_costs`, at `cost` in all. A compound of kanji or katakana that
    the counted text writes (記譜 as 記 + 譜, プラグイン as プラグ + イン) is
    one word people write: it costs what its dearest piece costs, not the
    sum of its pieces, or the lattice cuts it elsewhere (気 + 不法に for
    きふほうに). A compound the text never writes (第亜門) keeps its cost."""
    if len(piece_costs) < 2 or not COMPOUND.fullmatch(word) or \
            written < WRITTEN_COMPOUND_MIN_COUNT:
        return cost
    return cost - sum(sorted(piece_costs)[:-1])


def discount_count(word, analysed, written, several_words):
    """The count that makes `word` cheaper against other readings' words:
    the analyser's count under its reading, or for a word the analyser
    cuts into several (記譜, プラグイン), which it therefore never counts
    whole, how often the text writes it."""
    if analysed or not several_words:
        return analysed
    return written


def affix_kind(members):
    """"suffix" or "prefix" for a reading's words of one class pair that are
    all suffixes, or all prefixes written in kanji; None otherwise. The
    count of a kana prefix (the み of 御) is that of every み the text
    writes, so it says nothing of the prefix."""
    if all(p == "接尾" for _, _, p in members):
        return "suffix"
    if all(p in PREFIX_POS1 and KANJI_WORD.fullmatch(w)
           for w, _, p in members):
        return "prefix"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", default="service/dictionary/data")
    parser.add_argument("--freq")
    parser.add_argument("--corpus")
    args = parser.parse_args()

    texts = read_texts(args.data)
    freq = frequency.read_freq(args.freq) if args.freq else defaultdict(int)
    # Symbols filed under their names (、 under てん) are no words of a
    # sentence: the model leaves them out.
    texts = {r: [w for w in ws if WORDLIKE.search(w)] for r, ws in
             texts.items()}
    words = sorted({w for ws in texts.values() for w in ws})
    spelled = frequency.count_written(args.corpus, words)
    kana_written = frequency.count_written(
        args.corpus, [r for r in texts if HIRAGANA_WORD.fullmatch(r) and
                      len(r) >= 2], within=HIRAGANA_WORD)
    log(f"{len(texts)} readings, {len(words)} words")
    analysis = analyse(words)
    for w, tokens in TOKENS.items():
        left, right, cost, reading, pos1 = analysis[w]
        cost = written_compound_cost(w, [t[3] for t in tokens], cost,
                                     spelled.get(w, 0))
        analysis[w] = (left, right, cost, reading, pos1)

    # Every IPADIC row by (reading, spelling).
    rows = defaultdict(list)
    ipadic = list(ipadic_rows())
    for f in ipadic:
        if len(f) >= 13 and f[11] != "*":
            rows[(to_hiragana(f[11]), f[0])].append(
                (int(f[1]), int(f[2]), int(f[3]), f[5]))
    # Kanji nouns that IPADIC files only as leaning on what comes before
    # (以下, 以内) also stand on their own in written text, after a topic
    # or a case particle (リストは以下の): they get the class of the
    # adverbial nouns that stand alone (以前, 今日) as well, a little cheaper
    # than where they lean, or a noun before the particle swallows it
    # (リスト配下の).
    adverbial = next(((int(f[1]), int(f[2])) for f in ipadic
                      if f[4] == "名詞" and f[5] == "副詞可能"), None)
    if adverbial is not None:
        for f in ipadic:
            if (len(f) >= 13 and f[11] != "*" and f[4] == "名詞" and
                    f[5] == "非自立" and f[6] == "副詞可能" and
                    len(f[0]) >= 2 and KANJI_WORD.fullmatch(f[0])):
                key = (to_hiragana(f[11]), f[0])
                if all((l, r) != adverbial for l, r, _, _ in rows[key]):
                    rows[key].append(adverbial + (
                        int(f[3]) - STANDING_NOUN_BONUS, "副詞可能"))

    leaning_noun_classes = {(int(f[1]), int(f[2])) for f in ipadic
                            if f[4] == "名詞" and f[5] == "非自立"}
    matrix = read_matrix()
    favour_te_auxiliaries(ipadic, matrix)
    plain_nouns_take_nai_through_particles(ipadic, matrix)
    euphonic_stems_take_only_ta_and_te(ipadic, matrix)
    entries = {}  # (reading, word) -> (left, right, cost)
    extras = {}  # (reading, word, left, right) -> cost
    lemma_cost = {}  # (reading, word) -> (model cost, analysed cost)

    def add_extra(reading, surface, left, right, cost):
        if entries.get((reading, surface), (None, None))[:2] == (left, right):
            return
        key = (reading, surface, left, right)
        cost = max(-COST_LIMIT, min(COST_LIMIT, cost))
        if key not in extras or cost < extras[key]:
            extras[key] = cost

    for reading, ws in sorted(texts.items()):
        known = [w for w in ws if w in analysis]
        if not known:
            continue
        # Reorder by frequency in real text: each doubling of the count is
        # worth FREQ_WEIGHT places. A spelling counted as written is
        # counted under every reading it has, so the analyser's count for
        # this reading is preferred where there is one.
        def count(w):
            return freq.get((reading, w), 0) or spelled.get(w, 0)
        keyed = [w for _, w in sorted(enumerate(known), key=lambda iw: (
            iw[0] - FREQ_WEIGHT * math.log2(1 + count(iw[1])), iw[0]))]
        # Each word may stand in several classes: the one its analysis
        # gives and every IPADIC row with its spelling and reading. Words
        # of one class under the reading keep the analyser's costs, handed
        # out in the order of preference (the preferred spelling gets the
        # cheapest); between classes the analyser's costs stand, since
        # there the grammar decides.
        groups = defaultdict(list)  # (left, right) -> [(word, cost, pos1)]
        for w in keyed:
            left, right, cost, _, pos1 = analysis[w]
            seen = {(left, right)}
            groups[(left, right)].append((w, cost, pos1))
            for l2, r2, c2, p2 in rows.get((reading, w), []):
                if (l2, r2) not in seen:
                    seen.add((l2, r2))
                    groups[(l2, r2)].append((w, c2, p2))
        assigned = defaultdict(dict)  # word -> {(left, right): cost}
        suffix_groups = {key for key, members in groups.items()
                         if affix_kind(members) == "suffix"}
        # A prefix that real text writes often (the 再 of 再コンパイル, the
        # 各 of 各項目) is priced in its own class as a common suffix is, and
        # so is a leaning noun (the よう of できるように): it follows what it
        # leans on, where the grammar, not the reading's nouns (用), decides.
        affix_groups = {key for key, members in groups.items()
                        if affix_kind(members) or key in leaning_noun_classes}
        common_suffixes = {w for w in keyed
                           if freq.get((reading, w), 0) >= SUFFIX_MIN_COUNT}
        for (left, right), members in sorted(groups.items()):
            costs = sorted(c for _, c, _ in members)
            previous = None
            for place, (w, own, pos1) in enumerate(members):
                model_cost = costs[place]
                # A prefix or suffix that the counted text seldom writes
                # under its reading is no spelling people choose among
                # homophones: the reading's first spelling (長 for ちょう)
                # is seldom its commonest affix (超), so such an affix keeps
                # at least its own cost, or 各 + 長 undercuts 拡張 and
                # 単位 + 園 undercuts 単位円.
                if pos1 in AFFIX_POS1 and w not in common_suffixes:
                    model_cost = max(model_cost, own)
                if not takes_its_place(w, (left, right), analysis[w][:2],
                                       w in TOKENS):
                    model_cost = max(model_cost, own)
                # A katakana spelling that is not the reading's first
                # choice (デモ under でも, ママ under まま) is rarely what
                # is meant inside a sentence, however common the analyser
                # thinks the noun is; nor is a kanji numeral (二 for the
                # particle に), which text writes in digits.
                if w != keyed[0] and KATAKANA_WORD.fullmatch(w):
                    model_cost += KATAKANA_PENALTY
                if pos1 == "数":
                    model_cost += NUMERAL_PENALTY
                if previous is not None:
                    model_cost = max(model_cost, previous + RANK_STEP)
                previous = model_cost
                assigned[w][(left, right)] = model_cost
        # Across classes, a later spelling never costs less than an
        # earlier one (揮毫 must not undercut 記号 for きごう because IPADIC
        # happens to price its class lower).
        # A verb's conjugated stems move with its place among the words
        # of its own class (書く among 描く and 掻く), not behind the nouns
        # of its reading (各, 格): a stem is only ever a verb, and the
        # grammar, not the nouns, decides between 書いて and 買い手.
        # A suffix that real text writes often (the 化 of 標準化, the 後 of
        # 定義後) is never a word of its own either: it competes with the
        # reading's nouns only after a noun, where the grammar decides. A
        # rare one (選 of せん) stays behind the nouns, or it would undercut
        # 線 in 小節線.
        within_class = {w: min(assigned[w].values()) for w in keyed}
        floor = None
        for w in keyed:
            if floor is not None and ACROSS_CLASSES:
                for key in assigned[w]:
                    if key in affix_groups and w in common_suffixes:
                        continue
                    # A rare suffix stays behind the nouns where it
                    # competes with them, after a noun, whose connection
                    # to a suffix is far cheaper than to another noun
                    # (日本語 + 役 against 日本語 + 訳).
                    behind = floor + RANK_STEP
                    if key in suffix_groups:
                        behind += max(0, matrix[NOUN_CLASS][NOUN_CLASS] -
                                      matrix[NOUN_CLASS][key[0]])
                    assigned[w][key] = max(assigned[w][key], behind)
            free = [c for key, c in assigned[w].items()
                    if not (key in affix_groups and w in common_suffixes)]
            if not free:
                continue
            best = min(free)
            floor = best if floor is None else min(floor, best)
        # A reading that the counted text writes often in kana but never as
        # any of its kanji words is grammar there (the くない of 読みたく
        # ない, the しない of 勉強しない), not those words (区内, 市内).
        kana_only = kana_written.get(reading, 0) >= KANA_READING_MIN_COUNT \
            and not any(spelled.get(w, 0) for w in keyed
                        if KANJI_WORD.search(w))
        # Counted words are cheaper against the words of other readings,
        # in every class but an affix's, which the grammar prices.
        for w in keyed:
            discount = count_discount(w, discount_count(
                w, freq.get((reading, w), 0), spelled.get(w, 0),
                w in TOKENS))
            penalty = KANA_READING_PENALTY if kana_only and \
                KANJI_WORD.search(w) else 0
            for key in assigned[w]:
                assigned[w][key] += penalty - (
                    0 if key in affix_groups else discount)
        if len(reading) >= 2:
            for (left, right), members in groups.items():
                for w, _, pos1 in members:
                    if pos1.endswith("助詞"):
                        assigned[w][(left, right)] -= JOINING_WORD_BONUS
        for w in keyed:
            classes = sorted(assigned[w].items(), key=lambda kv: (kv[1],
                                                                  kv[0]))
            (left, right), model_cost = classes[0]
            entries[(reading, w)] = (left, right, model_cost)
            lemma_cost[(reading, w)] = (within_class[w], analysis[w][2])
            for (l2, r2), c2 in classes[1:]:
                add_extra(reading, w, l2, r2, c2)
            # A listed word of several analyser words whose first word is
            # also an auxiliary verb (the あり of あります after 書いて) may
            # stand in that auxiliary's class too, at the cost the swap
            # makes: otherwise the listed word connects only as a verb of
            # its own and loses to a noun before it (買い手あります).
            tokens = TOKENS.get(w)
            if tokens:
                t0, t1 = tokens[0], tokens[1]
                for l2, r2, c2, p2 in rows.get((to_hiragana(t0[5]), t0[0]),
                                               []):
                    if p2 != "非自立" or l2 == t0[1]:
                        continue
                    delta = c2 - t0[3] + matrix[r2][t1[1]] - t1[4]
                    add_extra(reading, w, l2, right, model_cost + delta)

    # Function words, endings and the conjugated stems of the verbs and
    # adjectives the texts list: IPADIC rows, at IPADIC's cost (stems move
    # with their lemma's place in its reading). A spelling the texts do not
    # list under a reading they do list (下さい under ください) costs more.
    for f in ipadic:
        if len(f) < 13 or f[11] == "*":
            continue
        surface, left, right, cost, pos, pos1 = f[0], int(f[1]), int(f[2]), \
            int(f[3]), f[4], f[5]
        reading = to_hiragana(f[11])
        form, base_form = f[9], f[10]
        if (reading, surface) in lemma_cost:
            continue
        attached = pos in FUNCTION_POS or (pos in ("動詞", "形容詞", "名詞") and
                                           pos1 in ATTACHED) or pos == "接頭詞"
        cost += unlisted_penalty(pos, pos1, surface, reading, f[8],
                                 reading in texts)
        if attached:
            # Function words and endings are written in hiragana or kanji;
            # IPADIC's katakana spellings of them (コト) are not what a
            # user types for こと.
            if KATAKANA.search(surface):
                continue
            if pos == "助詞" and len(reading) >= 2:
                cost -= JOINING_WORD_BONUS
            add_extra(reading, surface, left, right, cost)
        elif pos in ("動詞", "形容詞") and form != "基本形":
            # The lemma's reading: the stem's reading with the stem's
            # surface tail replaced by the base form's tail.
            for lr in lemma_readings(base_form, surface, reading):
                if (lr, base_form) in lemma_cost:
                    model, analysed = lemma_cost[(lr, base_form)]
                    add_extra(reading, surface, left, right,
                              cost + (model - analysed))
                    break

    cap_first_words(texts, entries, extras, matrix)

    used = {0, UNKNOWN_CLASS}
    for left, right, _ in entries.values():
        used.add(left)
        used.add(right)
    for _, _, left, right in extras:
        used.add(left)
        used.add(right)
    classes = sorted(used)
    index = {c: i for i, c in enumerate(classes)}

    out = bytearray()
    keyed_entries = sorted((fnv1a64(r + "\t" + w), v) for (r, w), v in
                           entries.items())
    # Two keys that collide would make one word take the other's classes;
    # keep the first and report it.
    deduped, last = [], None
    for h, v in keyed_entries:
        if h != last:
            deduped.append((h, v))
        last = h
    extra_text = "".join(f"{r}\t{w}\t{index[lc]}\t{index[rc]}\t{cost}\n"
                         for (r, w, lc, rc), cost in sorted(
                             extras.items(), key=lambda kv: (
                                 kv[0][0].encode(), kv[0][1].encode(),
                                 kv[0][2], kv[0][3])))
    extra_bytes = extra_text.encode("utf-8")
    neighbours = neighbour_table(neighbour_keys(
        frequency.written_neighbours(args.corpus)))
    out += b"TVLM" + struct.pack("<IIIIIiiiII", 4, len(classes),
                                 len(deduped), len(extra_bytes),
                                 index[UNKNOWN_CLASS], UNKNOWN_BASE_COST,
                                 UNKNOWN_CHAR_COST, UNKNOWN_FOREIGN_DISCOUNT,
                                 KANA_SYMBOLS, len(neighbours))
    for r in classes:
        for c in classes:
            v = max(-32768, min(32767, matrix[r][c]))
            out += struct.pack("<h", v)
    out += b"".join(struct.pack("<h", v) for v in kana_pairs(texts))
    out += b"".join(struct.pack("<Q", h) for h, _ in deduped)
    out += b"".join(struct.pack("<H", index[v[0]]) for _, v in deduped)
    out += b"".join(struct.pack("<H", index[v[1]]) for _, v in deduped)
    out += b"".join(struct.pack("<i", v[2]) for _, v in deduped)
    out += b"".join(struct.pack("<Q", h) for h in neighbours)
    out += extra_bytes
    path = os.path.join(args.data, "lattice_model.bin")
    with open(path, "wb") as f:
        f.write(out)
    log(f"{path}: {len(out)} bytes, {len(classes)} classes, "
        f"{len(deduped)} words, {len(extras)} extra words, "
        f"{sum(1 for k in neighbours if k)} neighbour keys")


def favour_te_auxiliaries(ipadic, matrix):
    """Makes a te-form go on into an auxiliary verb more cheaply than the
    analyser's matrix says. 書いてあります, 見ている, 置いておく are among
    the commonest patterns of written Japanese, but the reading's order
    puts the noun 買い手 before the te-form 書いて, and without this the
    noun + verb (買い手あります) wins. Only て: the で of a te-form
    follows a stem (読ん) that calls for it anyway, and a cheaper で would
    let an auxiliary in kana follow any で (しよう + で + き + ます for
    使用できます)."""
    te_rights, auxiliary_lefts = set(), set()
    for f in ipadic:
        if f[4] == "助詞" and f[5] == "接続助詞" and f[0] == "て":
            te_rights.add(int(f[2]))
        if f[4] == "動詞" and f[5] == "非自立" and f[10] in TE_AUXILIARIES:
            auxiliary_lefts.add(int(f[1]))
    for right in te_rights:
        for left in auxiliary_lefts:
            matrix[right][left] -= TE_AUXILIARY_BONUS


def euphonic_stems_take_only_ta_and_te(ipadic, matrix):
    """Makes the euphonic stem of a verb or adjective (the 読ん of 読んだ,
    the 書い of 書いて, the 高かっ of 高かった) go on only into the た, て,
    だ or で it was formed for (and their kin: たり, ちゃ, たら). The
    analyser's matrix lets such a stem run into a prefix or a noun for
    little (読ん + 全 + 休符 for よんぜんきゅうふ), which no text writes."""
    stems, followers = set(), set()
    for f in ipadic:
        if f[4] in ("動詞", "形容詞") and f[9] == "連用タ接続":
            stems.add(int(f[2]))
        if f[4] in FUNCTION_POS and f[0][:1] in "たてだでちじ":
            followers.add(int(f[1]))
    for right in stems:
        row = matrix[right]
        for left in range(len(row)):
            if left not in followers and left != 0:
                row[left] = max(row[left], EUPHONIC_STEM_BREAK_COST)


def plain_nouns_take_nai_through_particles(ipadic, matrix,
                                           plain=NOUN_CLASS):
    """Makes the adjective ない after a plain noun (名詞,一般) cost no less
    than another noun there. Written text puts a particle between them
    (クラスがない); the nouns that take ない directly are filed apart, as
    IPADIC's ナイ形容詞語幹 (問題ない) or adjectival nouns (必要ない), and
    keep their connections. Without this, クラス + ない undercuts the suffix
    内 (クラス内の, ネットワーク内). The classical なし follows any noun
    (リバーブなし, 接続なし) and keeps its cost too. `plain` is the class
    whose connection to a noun sets the floor."""
    lefts, rights = set(), set()
    for f in ipadic:
        if f[4] == "形容詞" and f[10] in ("ない", "無い") and \
                not f[9].startswith("文語"):
            lefts.add(int(f[1]))
        if f[4] == "名詞" and f[5] == "一般":
            rights.add(int(f[2]))
    for right in rights:
        for left in lefts:
            matrix[right][left] = max(matrix[right][left],
                                      matrix[right][plain])


def cap_first_words(texts, entries, extras, matrix):
    """Makes each reading's first word cheaper than the reading cut into
    other words. Typed alone, a reading offers its first word first (調号
    for ちょうごう); typed with a particle (ちょうごうを), the lattice must
    not cut it into 長 + 号 where those pieces happen to cost less, or the
    phrase would give another word than the word alone.

    Only cuttings that give another text count: a noun + particle entry
    (合を) cut into its own noun and particle is the same text, and making
    the entry cheaper than that would only let it undercut a longer word
    before it (長 + 合を for 調号を)."""
    by_span = defaultdict(dict)  # reading -> (left, right, word) -> cost
    for (reading, word), (left, right, cost) in entries.items():
        key = (left, right, word)
        old = by_span[reading].get(key)
        if old is None or cost < old:
            by_span[reading][key] = cost
    for (reading, word, left, right), cost in extras.items():
        key = (left, right, word)
        old = by_span[reading].get(key)
        if old is None or cost < old:
            by_span[reading][key] = cost
    capped = 0
    for reading, ws in sorted(texts.items()):
        n = len(reading)
        if n < 2 or not ws or (reading, ws[0]) not in entries:
            continue
        first = ws[0]
        # Cheapest path over pieces shorter than the reading: best[i] maps
        # (right class of the last piece ending at i, how much of the first
        # word the text so far spells, or -1 once it spells something else)
        # to the path cost.
        best = [dict() for _ in range(n + 1)]
        best[0][(None, 0)] = 0
        for i in range(n):
            if not best[i]:
                continue
            for j in range(i + 1, min(n, i + MAX_WORD_CHARS) + 1):
                if i == 0 and j == n:
                    continue
                nodes = by_span.get(reading[i:j])
                if not nodes:
                    continue
                for (left, right, word), cost in nodes.items():
                    for (r, spelt), c in best[i].items():
                        here = c + cost + (0 if r is None else
                                           matrix[r][left])
                        if spelt >= 0 and first.startswith(word, spelt):
                            state = (right, spelt + len(word))
                        else:
                            state = (right, -1)
                        if here < best[j].get(state, COST_LIMIT * 4):
                            best[j][state] = here
        others = [c for (_, spelt), c in best[n].items()
                  if spelt != len(first)]
        if not others:
            continue
        pieces = min(others)
        left, right, cost = entries[(reading, first)]
        if cost >= pieces - FIRST_WORD_MARGIN:
            entries[(reading, first)] = (left, right,
                                         max(-COST_LIMIT,
                                             pieces - FIRST_WORD_MARGIN))
            capped += 1
    log(f"{capped} first words made cheaper than their pieces")


def lemma_readings(base_form, surface, reading):
    """Readings the lemma of a conjugated row may have."""
    common = 0
    while common < min(len(base_form), len(surface)) and \
            base_form[common] == surface[common]:
        common += 1
    tail_surface = surface[common:]
    tail_base = base_form[common:]
    if tail_surface and not reading.endswith(to_hiragana(tail_surface)):
        return []
    stem_reading = reading[:len(reading) - len(tail_surface)]
    return [stem_reading + to_hiragana(tail_base)]


if __name__ == "__main__":
    main()
