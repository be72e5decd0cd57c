#!/usr/bin/env python3
"""Tests of the corpus counts' new spellings that need neither MeCab nor the
dictionary texts."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import frequency  # noqa: E402


class NewSpellingsTest(unittest.TestCase):
    def counts(self, freq_rows, text):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        freq = os.path.join(folder.name, "freq.tsv")
        corpus = os.path.join(folder.name, "text.txt")
        with open(freq, "w", encoding="utf-8") as f:
            for reading, word, n in freq_rows:
                f.write(f"{reading}\t{word}\t{n}\n")
        with open(corpus, "w", encoding="utf-8") as f:
            f.write(text)
        return frequency.Counts(frequency.read_freq(freq), corpus)

    def test_katakana_runs_the_analyser_cuts_are_words_of_their_own(self):
        # The analyser counts プラグイン as プラグ + イン; the text writes the
        # run whole twice, ソルバ once, and ガイ only inside a longer run.
        counts = self.counts(
            [("ぷらぐ", "プラグ", 2), ("いん", "イン", 2)],
            "プラグインを入れる。\nプラグインは、ソルバとガイドで。\n")
        found = counts.new_spellings(lambda r, w: False)
        self.assertIn(("ぷらぐいん", "プラグイン"), found)
        self.assertNotIn(("そるば", "ソルバ"), found)
        self.assertNotIn(("がい", "ガイ"), found)
        self.assertEqual(found, sorted(found))

    def test_spellings_already_filed_are_not_new(self):
        counts = self.counts([], "プラグイン プラグイン\n")
        self.assertEqual(counts.new_spellings(
            lambda r, w: (r, w) == ("ぷらぐいん", "プラグイン")), [])


class KanjiRunsTest(unittest.TestCase):
    def test_runs_of_kanji_words_the_analyser_cuts(self):
        tokens = [("二", "ニ"), ("項", "コウ"), ("分布", "ブンプ"), ("を", "ヲ"),
                  ("返す", "カエス"), None,
                  # One word alone is no run; a piece read as nothing breaks
                  # the run; a sentence's end does too.
                  ("分布", "ブンプ"), ("の", "ノ"), ("譜", None), ("刻", "コク"),
                  ("実", "ジツ"), None, ("部", "ブ"), ("を", "ヲ"),
                  ("二", "ニ"), ("項", "コウ"), ("分布", "ブンプ"), None,
                  # A name spoils the whole run.
                  ("進", ""), ("数", "スウ"), ("表現", "ヒョウゲン")]
        self.assertEqual(frequency.kanji_runs(tokens), {
            ("にこうぶんぷ", "二項分布"): 2, ("こくじつ", "刻実"): 1})


class NeighboursTest(unittest.TestCase):
    def test_words_with_kanji_or_in_katakana_written_side_by_side(self):
        tokens = [("グリッド", "グリッド"), ("拘束", "コウソク"), ("を", "ヲ"),
                  ("三角", "サンカク"), ("化", "カ"), None,
                  # Not across a sentence's end, nor across kana.
                  ("する", "スル"), ("譜", None), ("サイズ", "サイズ")]
        self.assertEqual(frequency.neighbours(tokens), {
            ("グリッド", "拘束"), ("三角", "化"), ("譜", "サイズ")})


if __name__ == "__main__":
    unittest.main()
