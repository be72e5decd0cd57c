#!/usr/bin/env python3
"""Tests of the lattice model generator's pricing rules that need neither
MeCab nor the dictionary texts."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import frequency  # noqa: E402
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


class PlainNounsTakeNaiThroughParticlesTest(unittest.TestCase):
    def test_only_plain_nouns_before_the_modern_nai_get_dearer(self):
        # IPADIC rows: surface, left, right, cost, POS, POS1, ..., form
        # (f[9]), base form (f[10]). Classes: 1 plain noun, 2 adjectival
        # noun, 3 ない, 4 なし, 5 the suffix 内.
        def row(surface, left, pos, pos1, form, base):
            return [surface, str(left), str(left), "0", pos, pos1, "*",
                    "*", "*", form, base, surface, surface]
        ipadic = [
            row("クラス", 1, "名詞", "一般", "*", "*"),
            row("必要", 2, "名詞", "形容動詞語幹", "*", "*"),
            row("ない", 3, "形容詞", "自立", "基本形", "ない"),
            row("なし", 4, "形容詞", "自立", "文語基本形", "ない"),
            row("内", 5, "名詞", "接尾", "*", "*"),
        ]
        matrix = [[0] * 6 for _ in range(6)]
        matrix[1][1] = 62      # noun + noun
        matrix[1][3] = -2858   # noun + ない, as IPADIC has it
        matrix[1][4] = -3000   # noun + なし
        matrix[1][5] = -5090   # noun + 内
        matrix[2][3] = -4000   # 必要 + ない
        lattice_model.plain_nouns_take_nai_through_particles(
            ipadic, matrix, plain=1)
        self.assertEqual(matrix[1][3], 62)
        self.assertEqual(matrix[1][4], -3000)
        self.assertEqual(matrix[1][5], -5090)
        self.assertEqual(matrix[2][3], -4000)


class UnlistedPenaltyTest(unittest.TestCase):
    def test_grammar_in_kana_pays_nothing_where_its_reading_is_listed(self):
        full = lattice_model.UNLISTED_PENALTY
        # pos, pos1, surface, reading, conjugation, reading listed, penalty
        cases = [
            ("動詞", "非自立", "下さい", "ください", "五段・ラ行特殊", True,
             full),
            ("動詞", "非自立", "いく", "いく", "五段・カ行促音便", True, 0),
            ("接頭詞", "名詞接続", "ご", "ご", "*", True, 0),
            ("接頭詞", "名詞接続", "御", "ご", "*", True, full),
            ("助動詞", "*", "たく", "たく", "特殊・タイ", True, 0),
            # The classical つ is no grammar of modern text.
            ("助動詞", "*", "つ", "つ", "文語・下二", True, full),
            ("助詞", "格助詞", "から", "から", "*", True, full),
            ("助詞", "格助詞", "から", "から", "*", False, 0),
        ]
        for pos, pos1, surface, reading, conjugation, listed, penalty in cases:
            with self.subTest(surface=surface, conjugation=conjugation,
                              listed=listed):
                self.assertEqual(lattice_model.unlisted_penalty(
                    pos, pos1, surface, reading, conjugation, listed),
                    penalty)


class TakesItsPlaceTest(unittest.TestCase):
    def test_kana_of_several_words_keeps_its_place_in_their_class_only(self):
        verb = (610, 435)   # し + た, as the analyser reads した
        noun = (1285, 1285)
        cases = [
            ("した", verb, verb, True, True),
            ("した", noun, verb, True, False),
            # One analyser word, or not kana: every class takes its place.
            ("ほう", noun, (3, 3), False, True),
            ("食べた", noun, verb, True, True),
        ]
        for word, classes, analysed, several, takes in cases:
            with self.subTest(word=word, classes=classes):
                self.assertEqual(lattice_model.takes_its_place(
                    word, classes, analysed, several), takes)


class CountKanaReadingsTest(unittest.TestCase):
    def test_counts_a_reading_only_where_text_writes_it_in_kana(self):
        import tempfile
        with tempfile.NamedTemporaryFile("w", encoding="utf-8",
                                         suffix=".txt", delete=False) as f:
            f.write("読みたくない。区内の図書館。\n"
                    "よくないくない\n")
            path = f.name
        try:
            counts = frequency.count_written(
                path, ["くない", "ない"], within=lattice_model.HIRAGANA_WORD)
        finally:
            os.unlink(path)
        # 区内 is no kana; くない inside よくないくない counts twice.
        self.assertEqual(counts["くない"], 3)
        self.assertEqual(counts["ない"], 3)
        self.assertEqual(frequency.count_written(
            None, ["くない"], within=lattice_model.HIRAGANA_WORD), {})


class NeighbourTableTest(unittest.TestCase):
    def test_every_key_is_found_from_its_slot_and_half_the_slots_stay_empty(self):
        pairs = [("メッシュ", "点"), ("点", "関数"), ("簡単", "化"),
                 ("小節", "線"), ("伝達", "関数")]
        keys = lattice_model.neighbour_keys(pairs)
        # Five pairs, five words that begin one and four that end one.
        self.assertEqual(len(keys), 14)
        self.assertIn(lattice_model.neighbour_key("簡単", ""), keys)
        self.assertIn(lattice_model.neighbour_key("", "化"), keys)
        self.assertNotIn(lattice_model.neighbour_key("", "簡単"), keys)
        table = lattice_model.neighbour_table(keys)
        self.assertEqual(len(table), 32)
        self.assertEqual(sorted(k for k in table if k), sorted(keys))
        bits = len(table).bit_length() - 1
        for key in keys:
            i = lattice_model.neighbour_slot(key, bits)
            while table[i] != key:
                self.assertNotEqual(table[i], 0)
                i = (i + 1) % len(table)
        # The order of a pair counts.
        self.assertNotIn(lattice_model.neighbour_key("化", "簡単"), table)

    def test_no_keys_no_slots(self):
        self.assertEqual(lattice_model.neighbour_table(set()), [])


class EuphonicStemsTest(unittest.TestCase):
    def test_a_euphonic_stem_goes_on_only_into_ta_and_te(self):
        def row(surface, cls, pos, pos1, form):
            return [surface, str(cls), str(cls), "0", pos, pos1, "*", "*",
                    "*", form, "*", surface, surface]
        # Classes: 1 読ん, 2 だ, 3 で, 4 the prefix 全, 5 the noun 四, 6 the
        # plain stem 読み, 7 ちゃ.
        ipadic = [
            row("読ん", 1, "動詞", "自立", "連用タ接続"),
            row("だ", 2, "助動詞", "*", "基本形"),
            row("で", 3, "助詞", "接続助詞", "*"),
            row("全", 4, "接頭詞", "名詞接続", "*"),
            row("四", 5, "名詞", "数", "*"),
            row("読み", 6, "動詞", "自立", "連用形"),
            row("ちゃ", 7, "助詞", "接続助詞", "*"),
        ]
        matrix = [[0] * 8 for _ in range(8)]
        matrix[1][2] = -8000
        matrix[1][3] = -7000
        matrix[1][4] = 392
        matrix[1][7] = -3000
        matrix[6][4] = 500
        lattice_model.euphonic_stems_take_only_ta_and_te(ipadic, matrix)
        self.assertEqual(matrix[1][2], -8000)
        self.assertEqual(matrix[1][3], -7000)
        self.assertEqual(matrix[1][7], -3000)
        self.assertEqual(matrix[1][4],
                         lattice_model.EUPHONIC_STEM_BREAK_COST)
        self.assertEqual(matrix[1][5],
                         lattice_model.EUPHONIC_STEM_BREAK_COST)
        # The end of the reading, and stems of other forms, are left alone.
        self.assertEqual(matrix[1][0], 0)
        self.assertEqual(matrix[6][4], 500)


class DiscountCountTest(unittest.TestCase):
    def test_a_word_the_analyser_cuts_is_counted_as_written(self):
        cases = [
            # word, analyser count, written count, several words, count
            ("関数", 365, 400, False, 365),
            ("記譜", 0, 81, True, 81),
            ("プラグイン", 0, 29, True, 29),
            # One analyser word that the analyser never counts under this
            # reading: its written count belongs to its other readings.
            ("方", 0, 900, False, 0),
        ]
        for word, analysed, written, several, count in cases:
            with self.subTest(word=word):
                self.assertEqual(lattice_model.discount_count(
                    word, analysed, written, several), count)


class WrittenCompoundCostTest(unittest.TestCase):
    def test_a_written_compound_costs_its_dearest_piece(self):
        cases = [
            # word, piece costs, cost, written count, cost then
            ("記譜", [9684, 6472], 16156, 81, 9684),
            ("記譜", [9684, 6472], 16156, 1, 16156),
            # Not a compound of kanji or katakana: a phrase keeps its cost.
            ("員は", [8000, 3800], 11000, 50, 11000),
            ("プラグイン", [6000], 6000, 29, 6000),
        ]
        for word, pieces, cost, written, then in cases:
            with self.subTest(word=word, written=written):
                self.assertEqual(lattice_model.written_compound_cost(
                    word, pieces, cost, written), then)


if __name__ == "__main__":
    unittest.main()
