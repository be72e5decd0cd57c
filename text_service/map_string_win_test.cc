#include "text_service/map_string_win.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "text_service/map_string.h"

namespace TavioIME {
namespace {

std::string Hex(std::u16string_view text) {
  std::string out;
  char unit[8];
  for (char16_t c : text) {
    std::snprintf(unit, sizeof unit, "%s%04X", out.empty() ? "" : " ",
                  static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

// Every text the comparison covers: each ASCII, hiragana, katakana and
// half-width katakana code point alone (plus the ideographic space, the
// Japanese punctuation and full-width ASCII that the width steps touch), and
// every half-width kana followed by the voiced and the semi-voiced mark.
std::vector<std::u16string> ComparedTexts() {
  std::vector<std::u16string> texts;
  auto range = [&](char16_t first, char16_t last) {
    for (char32_t c = first; c <= last; ++c) {
      texts.emplace_back(1, static_cast<char16_t>(c));
    }
  };
  range(0x0000, 0x007F);  // ASCII
  range(0x3000, 0x303F);  // ideographic space and punctuation
  range(0x3041, 0x309F);  // hiragana and the voiced marks
  range(0x30A0, 0x30FF);  // katakana
  range(0xFF01, 0xFF5E);  // full-width ASCII
  range(0xFF61, 0xFF9F);  // half-width katakana
  for (char16_t base = 0xFF61; base <= 0xFF9F; ++base) {
    texts.push_back({base, u'\uFF9E'});
    texts.push_back({base, u'\uFF9F'});
  }
  // Full-width letters that combine with a following half-width mark.
  for (char16_t base : {u'ヰ', u'ヱ', u'ヽ', u'カ', u'か'}) {
    texts.push_back({base, u'\uFF9E'});
  }
  // Typical compositions, as the text service maps them.
  texts.push_back(u"かんじ、ｶﾞｯｺｳ。");
  texts.push_back(u"ｖｋａｏ vkao");
  return texts;
}

// Under Wine (8.0, ja_JP.UTF-8) the two agree on every text above. The
// places where the system mapping is unusual and the portable mapping
// follows it: the backslash and U+FF3C keep their width (under ja-JP 0x5C is
// the yen sign's code point); the half-width voiced marks widen to the
// combining marks U+3099/U+309A, and so do the spacing marks U+309B/U+309C;
// U+2019 and U+201D narrow to ' and ". Those points have been compared
// with Wine only; the half-width/full-width samples in map_string_test.cc
// were checked on Windows itself. If Windows turns out to differ, the
// portable mapping follows Windows and the difference is listed here.
TEST(WindowsStringMapper, AgreesWithThePortableMapping) {
  const WindowsStringMapper check;
  ASSERT_EQ(check.MapString(u"かな", kLcmapKatakana | kLcmapFullWidth), u"カナ")
      << "the system mapping is not working at all";
  const WindowsStringMapper system;
  const PortableStringMapper portable;
  const uint32_t flagSets[] = {
      kLcmapKatakana | kLcmapFullWidth,
      kLcmapKatakana | kLcmapHalfWidth,
      kLcmapFullWidth,
      kLcmapHalfWidth,
  };
  int differences = 0;
  for (uint32_t flags : flagSets) {
    for (const std::u16string& text : ComparedTexts()) {
      const std::u16string expected = system.MapString(text, flags);
      const std::u16string actual = portable.MapString(text, flags);
      if (expected != actual && ++differences <= 200) {
        ADD_FAILURE() << "flags " << std::hex << flags << " input " << Hex(text)
                      << ": system " << Hex(expected) << ", portable "
                      << Hex(actual);
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(WindowsStringMapper, LeavesTextWithoutFlagsOrContent) {
  const WindowsStringMapper system;
  EXPECT_EQ(system.MapString(u"", kLcmapFullWidth), u"");
  EXPECT_EQ(system.MapString(u"かなabc", 0), u"かなabc");
  // A flag combination the system refuses comes back unchanged.
  EXPECT_EQ(system.MapString(u"かな", kLcmapFullWidth | kLcmapHalfWidth),
            u"かな");
}

}  // namespace
}  // namespace TavioIME
