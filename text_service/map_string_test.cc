/*
 * Tests the portable string mapper with a table of inputs, flags and expected texts, with the
 * cases that must return the text unchanged, and with a round trip over katakana. The table is
 * written in UTF-8, so the two helpers convert on the way in and out.
 */
#include "text_service/map_string.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/utf.h"

namespace TavioIME {
namespace {

// A failed conversion is reported but does not stop the test, which goes on with whatever `out`
// holds.
std::string Utf8(std::u16string_view text) {
  std::string out;
  EXPECT_TRUE(Utf16ToUtf8(text, &out));
  return out;
}

std::u16string Utf16(std::string_view text) {
  std::u16string out;
  EXPECT_TRUE(Utf8ToUtf16(text, &out));
  return out;
}

constexpr uint32_t kKatakanaFull = kLcmapKatakana | kLcmapFullWidth;
constexpr uint32_t kKatakanaHalf = kLcmapKatakana | kLcmapHalfWidth;

TEST(PortableStringMapper, MapsTheFourCombinations) {
  struct Case {
    uint32_t flags;
    const char* input;
    const char* expected;
  };
  // In the "ゔｳﾞ" row, U+3094 plus 0x60 gives U+30F4, and the half-width pair composes to the same
  // letter.
  const Case cases[] = {
      {kKatakanaFull, "かな", "カナ"},
      {kKatakanaFull, "ｶﾞｷﾞﾊﾟ", "ガギパ"},
      {kKatakanaFull, "ゔｳﾞ", "ヴヴ"},
      {kKatakanaFull, "abc ~", "ａｂｃ\u3000～"},
      {kKatakanaFull, "ゝゞ", "ヽヾ"},
      {kKatakanaHalf, "かな", "ｶﾅ"},
      {kKatakanaHalf, "がぱっ", "ｶﾞﾊﾟｯ"},
      {kKatakanaHalf, "ー、。「」・", "ｰ､｡｢｣･"},
      {kKatakanaHalf, "ＡＢ\u3000１", "AB 1"},
      {kKatakanaHalf, "ゕゖ", "ヵヶ"},  // no half-width forms
      {kKatakanaHalf, "ゔ", "ｳﾞ"},
      {kLcmapFullWidth, "ｶﾞｶﾟ", "ガカ\u309A"},  // ｶﾟ does not combine
      {kLcmapFullWidth, "かなｱ", "かなア"},
      {kLcmapFullWidth, "A~!", "Ａ～！"},
      {kLcmapFullWidth, "ﾜﾞｦﾞ", "ヷヺ"},
      {kLcmapHalfWidth, "ガヴヷヺ", "ｶﾞｳﾞﾜﾞｦﾞ"},
      {kLcmapHalfWidth, "がか", "がか"},  // hiragana has no half width
      {kLcmapHalfWidth, "\u3000ｱ", " ｱ"},
      {kLcmapHalfWidth, "ヰヱヸヹヽヾ", "ヰヱヰﾞヱﾞヽヽﾞ"},
      // Results checked on Windows with LCMapString.
      {kLcmapFullWidth, "ABab12ＡＢａｂ１２あアばバﾊﾟ万萬",
       "ＡＢａｂ１２ＡＢａｂ１２あアばバパ万萬"},
      {kLcmapHalfWidth, "ABab12ＡＢａｂ１２あアばバﾊﾟ万萬",
       "ABab12ABab12あｱばﾊﾞﾊﾟ万萬"},
  };
  const PortableStringMapper mapper;
  for (const Case& c : cases) {
    // The flags are printed in hex with the input to identify the failing row.
    EXPECT_EQ(Utf8(mapper.MapString(Utf16(c.input), c.flags)), c.expected)
        << std::hex << c.flags << " " << c.input;
  }
}

TEST(PortableStringMapper, LeavesTextWithoutFlagsOrContent) {
  const PortableStringMapper mapper;
  EXPECT_EQ(mapper.MapString(u"", kKatakanaFull), u"");
  EXPECT_EQ(mapper.MapString(u"かなabc", 0), u"かなabc");
}

TEST(PortableStringMapper, WideningAndNarrowingRoundTripKatakana) {
  // Every full-width katakana with a half-width form narrows and widens back
  // to itself, voiced and semi-voiced letters included.
  const PortableStringMapper mapper;
  // The range also holds letters without a half-width form, such as ヵ, which pass through both
  // ways unchanged. ガ narrows to two units, which must recombine into one.
  for (char16_t c = u'ァ'; c <= u'ヺ'; ++c) {
    const std::u16string one(1, c);
    const std::u16string half = mapper.MapString(one, kLcmapHalfWidth);
    EXPECT_EQ(mapper.MapString(half, kLcmapFullWidth), one)
        << std::hex << int{c};
  }
}

}  // namespace
}  // namespace TavioIME
