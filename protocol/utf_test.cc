/*
 * Checks the strict and lenient conversions against shared tables, one per direction. Each row
 * runs through the validator, the strict conversion and the lenient one, so the three must agree
 * on which inputs are valid.
 */
#include "protocol/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace TavioIME {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool strict;             // strict UTF-8
  // For a strict row this is also the expected strict result.
  std::u16string lenient;  // what the lenient conversion gives
};

TEST(Utf8Test, StrictRefusesWhatLenientReplaces) {
  // A bad sequence yields one U+FFFD per byte that starts nothing valid: C0 AF gives two and ED A0
  // 80 gives three.
  const Utf8Case cases[] = {
      {"empty", "", true, u""},
      {"ascii", "kanji", true, u"kanji"},
      {"kana and kanji", "かな漢字", true, u"かな漢字"},
      {"beyond the BMP", "\xF0\x9F\x98\x80", true, u"\U0001F600"},
      {"overlong", "\xC0\xAF", false, u"\uFFFD\uFFFD"},
      {"surrogate code point", "\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false,
       u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated", "a\xE3\x81", false, u"a\uFFFD\uFFFD"},
      {"lone continuation", "\x80z", false, u"\uFFFDz"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.strict);
    std::u16string strict;
    EXPECT_EQ(Utf8ToUtf16(c.bytes, &strict), c.strict);
    // After a refusal the strict output is unspecified, so it is not compared.
    if (c.strict) {
      EXPECT_EQ(strict, c.lenient);
    }
    EXPECT_EQ(Utf8ToUtf16Lenient(c.bytes), c.lenient);
  }
}

struct Utf16Case {
  const char* name;
  std::u16string units;
  bool valid;
  std::string lenient;
};

TEST(Utf16Test, UnpairedSurrogatesAreRefusedOrReplaced) {
  // The 'a' after the lone high surrogate must survive, which shows that a failed pairing consumes
  // one unit. The reversed pair gives two replacements, as neither half can pair with what follows
  // it.
  const Utf16Case cases[] = {
      {"empty", u"", true, ""},
      {"kanji", u"漢字", true, "漢字"},
      {"pair", u"\U0001F600", true, "\xF0\x9F\x98\x80"},
      {"lone high", std::u16string(1, char16_t(0xD83D)) + u"a", false,
       "\xEF\xBF\xBD"
       "a"},
      {"lone low", std::u16string(1, char16_t(0xDE00)), false, "\xEF\xBF\xBD"},
      {"high at the end", u"a" + std::u16string(1, char16_t(0xD800)), false,
       "a\xEF\xBF\xBD"},
      {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
       false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Utf16Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidUtf16(c.units), c.valid);
    std::string strict;
    EXPECT_EQ(Utf16ToUtf8(c.units, &strict), c.valid);
    if (c.valid) {
      EXPECT_EQ(strict, c.lenient);
    }
    EXPECT_EQ(Utf16ToUtf8Lenient(c.units), c.lenient);
  }
}

}  // namespace
}  // namespace TavioIME
