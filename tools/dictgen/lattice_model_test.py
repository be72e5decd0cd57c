#!/usr/bin/env python3
"""Tests of the lattice model generator's pricing rules that need neither
MeCab nor the dictionary texts."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import lattice_model  # noqa: E402


class CountDiscountTest(unittest.TestCase):
    def test_a_counted_word_is_cheaper_the_more_it_is_counted(self):
        # 関数 (counted 365 times) must undercut 数表現 (3) by more than
        # the suffix 間 saves after 伝達.
        often = lattice_model.count_discount("関数", 365)
        seldom = lattice_model.count_discount("数表現", 3)
        self.assertGreater(seldom, 0)
        self.assertGreater(often - seldom, 1000)
        self.assertEqual(lattice_model.count_discount("関数", 1),
                         lattice_model.COUNT_DISCOUNT)

    def test_words_whose_count_says_nothing_of_where_words_begin(self):
        cases = [
            ("関数", 0),     # not counted
            ("点", 214),     # one character: as often a piece of a word
            ("ない", 1148),  # hiragana alone: mostly grammar
            ("こと", 500),
        ]
        for word, count in cases:
            with self.subTest(word=word):
                self.assertEqual(
                    lattice_model.count_discount(word, count), 0)

    def test_katakana_and_mixed_spellings_are_counted(self):
        for word in ("コンパイル", "引数", "書き込み"):
            with self.subTest(word=word):
                self.assertGreater(lattice_model.count_discount(word, 10), 0)


class AffixKindTest(unittest.TestCase):
    def test_kinds(self):
        cases = [
            ([("化", 6390, "接尾"), ("家", 10144, "接尾")], "suffix"),
            ([("再", 5787, "名詞接続"), ("最", 5000, "名詞接続")], "prefix"),
            ([("各", 5860, "数接続")], "prefix"),
            # A kana prefix shares its count with every such kana.
            ([("み", 8000, "名詞接続")], None),
            ([("再", 5787, "名詞接続"), ("み", 8000, "名詞接続")], None),
            # A class that is not only affixes is priced as its nouns are.
            ([("化", 6390, "接尾"), ("可", 9360, "一般")], None),
            ([("際", 5562, "副詞可能")], None),
        ]
        for members, kind in cases:
            with self.subTest(members=members):
                self.assertEqual(lattice_model.affix_kind(members), kind)


if __name__ == "__main__":
    unittest.main()
