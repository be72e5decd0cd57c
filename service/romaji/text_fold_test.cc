/*
 * Checks trimming, kana folds, predicates and character decoding on literal texts, including
 * damaged UTF-8 written as hex escapes. The expected results pin that damaged bytes are neither
 * lost nor merged with their neighbours.
 */
#include "service/romaji/text_fold.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace TavioIME {
namespace {

TEST(TrimWhiteSpace, Table) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // The damaged rows guard the backward scan: a stray A0 isn't taken for the end of U+00A0, yet a
  // complete C2 A0 after a broken E4 is still removed.
  const Case kCases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  かな  ", "かな"},
      {"\xE3\x80\x80かな\xE3\x80\x80", "かな"},  // U+3000
      {"\xC2\xA0x\xC2\xA0", "x"},                // U+00A0
      {"\xE2\x80\x8Ax\xE2\x80\xA8", "x"},        // U+200A, U+2028
      {"a b", "a b"},                            // inner space stays
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},        // U+200B is not white space
      {"x\xA0", "x\xA0"},                        // a stray continuation byte
      {"\xE3\x80", "\xE3\x80"},                  // a cut-off sequence
      {"漢\xE3\x80\x80", "漢"},                  // kanji, then U+3000
      {"\xE3\x80\x80か", "か"},
      {"x\xE4\xC2\xA0", "x\xE4"},  // damaged, then U+00A0
      {"漢字", "漢字"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(trim_white_space(c.input), c.expected) << c.input;
  }
}

TEST(KanaFolds, Table) {
  struct Case {
    std::string_view input;
    std::string_view hiragana;  // fold_katakana_to_hiragana
    std::string_view katakana;  // fold_hiragana_to_katakana
  };
  const Case kCases[] = {
      {"", "", ""},
      {"カタカナ", "かたかな", "カタカナ"},
      {"ひらがな", "ひらがな", "ヒラガナ"},
      {"ァヶヴ", "ぁゖゔ", "ァヶヴ"},  // both ends of the range
      {"ぁゖゔ", "ぁゖゔ", "ァヶヴ"},
      {"ラーメン", "らーめん", "ラーメン"},  // ー stays
      {"ヷヺ・", "ヷヺ・", "ヷヺ・"},        // outside U+30A1-U+30F6
      {"ゝゞゟ", "ゝゞゟ", "ゝゞゟ"},        // outside U+3041-U+3096
      {"漢字ABC", "漢字ABC", "漢字ABC"},
      {"\xE3\x82", "\xE3\x82", "\xE3\x82"},  // cut-off sequence stays
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(fold_katakana_to_hiragana(c.input), c.hiragana) << c.input;
    EXPECT_EQ(fold_hiragana_to_katakana(c.input), c.katakana) << c.input;
    // Folding changes each katakana it covers, so "the text changed" is exactly the expected
    // answer and needs no third column.
    EXPECT_EQ(has_foldable_katakana(c.input), c.input != c.hiragana) << c.input;
  }
}

TEST(TextPredicates, Table) {
  EXPECT_TRUE(is_all_hiragana_or_long_vowel("らーめん"));
  EXPECT_FALSE(is_all_hiragana_or_long_vowel(""));
  // A single katakana メ is enough to fail the text, while the ー before it is accepted.
  EXPECT_FALSE(is_all_hiragana_or_long_vowel("らーメん"));
  EXPECT_FALSE(is_all_hiragana_or_long_vowel("か1"));
  EXPECT_TRUE(is_all_ascii(""));
  EXPECT_FALSE(is_all_ascii("aあ"));
  EXPECT_TRUE(has_ascii_byte("あa"));
  EXPECT_FALSE(has_ascii_byte("あい"));
  // The accented and full-width capitals must stay, as only ASCII letters are folded.
  EXPECT_EQ(ascii_lower("ABC xyz ÀＡ"), "abc xyz ÀＡ");
}

TEST(NextChar, DecodesAndKeepsDamagedBytesApart) {
  // Covers lengths of one to four bytes, then FF, which can't start a sequence, and C3, a lead
  // byte whose continuation is cut off by the end. That makes six characters in twelve bytes.
  std::string_view text = "aé漢😀\xFF\xC3";
  size_t pos = 0;
  EXPECT_EQ(next_char(text, &pos), U'a');
  EXPECT_EQ(next_char(text, &pos), U'é');
  EXPECT_EQ(next_char(text, &pos), U'漢');
  EXPECT_EQ(next_char(text, &pos), U'😀');
  EXPECT_EQ(next_char(text, &pos), kInvalidByteBase + 0xFF);
  EXPECT_EQ(next_char(text, &pos), kInvalidByteBase + 0xC3);
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(count_chars(text), 6u);
  // Overlong and surrogate forms are not characters.
  EXPECT_EQ(count_chars("\xC0\x80"), 2u);
  // ED lies just outside next_char's three-byte fast path, which doesn't look for surrogates.
  // Accepted there, these bytes would count as one character, U+D800, instead of three invalid
  // bytes.
  EXPECT_EQ(count_chars("\xED\xA0\x80"), 3u);

  // Decoding and appending must restore the text byte for byte, the two damaged bytes included.
  std::string out;
  for (size_t p = 0; p < text.size();) append_char(next_char(text, &p), &out);
  EXPECT_EQ(out, text);
}

}  // namespace
}  // namespace TavioIME
