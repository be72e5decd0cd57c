"""How often each spelling of a reading occurs in real text.

The lexicons' costs say how likely an analyser thinks a word is, not which
spelling people write for a reading (規定 or 既定 for きてい, 見つける or
みつける). Counts from a corpus analysed with MeCab settle that: within a
reading, each doubling of a spelling's count moves it WEIGHT places up the
order the lexicon signals gave.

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
import subprocess

# Places in a reading's order that one doubling of the count is worth.
WEIGHT = 1.5
MAX_SPELLING_CHARS = 16
IPADIC_UTF8 = "/var/lib/mecab/dic/ipadic-utf8"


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


def count_written(path, words):
    """How often each word occurs as written in the text."""
    counts = collections.defaultdict(int)
    if not words:
        return counts
    longest = min(MAX_SPELLING_CHARS, max(len(w) for w in words))
    shortest = min(len(w) for w in words)
    with open(path, encoding="utf-8") as f:
        for line in f:
            text = line.rstrip("\n")
            for i in range(len(text)):
                for j in range(i + shortest, min(len(text), i + longest) + 1):
                    if text[i:j] in words:
                        counts[text[i:j]] += 1
    return counts


class Counts:
    """count(reading, word): the corpus count of that spelling."""

    def __init__(self, freq_path, corpus_path, words):
        self.freq = read_freq(freq_path)
        split = several_words(words) if corpus_path else set()
        self.written = count_written(corpus_path, split) if corpus_path \
            else {}

    def count(self, reading, word):
        return self.freq.get((reading, word), 0) or self.written.get(word, 0)


def reorder(words, counts, reading):
    """words (best first) reordered by corpus frequency."""
    return [w for _, w in sorted(enumerate(words), key=lambda iw: (
        iw[0] - WEIGHT * math.log2(1 + counts.count(reading, iw[1])), iw[0]))]
