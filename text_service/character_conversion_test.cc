/*
 * Runs the text service's local conversions over tables of typed input and compares the results as
 * UTF-8 text. The romaji cases go from a typed buffer to kana, and from there through the mode and
 * width steps to the display and commit texts; a broad sweep also holds the kana against the
 * conversion service's own function. The key cases first check the bare layout lookup, then the
 * full path from key message to styled character. Failures in the table loops are non-fatal for
 * the most part, so one run reports more than one wrong row.
 */
#include "text_service/character_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/utf.h"
#include "service/romaji/romaji.h"
#include "testing/text_service/scenario_string_mapper.h"
#include "testing/text_service/text_service_fakes.h"
#include "text_service/virtual_keys.h"

namespace TavioIME {
namespace {

using testing::ScenarioStringMapper;
using testing::StateFromText;

// Text that cannot be converted fails the running test without ending it, and the caller's
// comparison still runs on whatever was written.
std::string Utf8(std::u16string_view text) {
  std::string out;
  EXPECT_TRUE(Utf16ToUtf8(text, &out));
  return out;
}

// Both members are UTF-8 literals. The romaji tests pass the input on as bytes, while the
// candidate test widens it to UTF-16 first.
struct TextCase {
  const char* input;
  const char* expected;
};

TEST(RomajiToKana, ConvertsInTableOrderWithTheNRules) {
  // A doubled consonant turns its first letter into っ and reading resumes at the second: "kk"
  // gives "っk" and "kyakka" gives "きゃっか". The t of "matcha" is followed by a different letter, so
  // it stays Latin. A final single n already shows as ん, but "nyo" becomes にょ once the syllable is
  // complete.
  const TextCase cases[] = {
      {"kanji", "かんじ"},
      {"kan", "かん"},
      {"kanj", "かんj"},
      {"matcha", "まtちゃ"},
      {"nn", "ん"},
      {"kk", "っk"},
      {"tsu", "つ"},
      {"tu", "つ"},
      {"xtsu", "っ"},
      {"ltu", "っ"},
      {"n", "ん"},
      {"nyo", "にょ"},
      // nn is ん and the next letter starts afresh, as the service reads it.
      {"nna", "んあ"},
      {"nnn", "んん"},
      {"onna", "おんあ"},
      {"tanni", "たんい"},
      {"onnna", "おんな"},
      // Spellings the service converts that an older table of the text
      // service left partly Latin.
      {"thi", "てぃ"},
      {"dhu", "でゅ"},
      {"kwa", "くぁ"},
      {"tsa", "つぁ"},
      {"ye", "いぇ"},
      {"cya", "ちゃ"},
      {"wi", "ゐ"},
      {"she", "しぇ"},
      {"kany", "かんy"},
      {"zenn", "ぜん"},
      {"kitte", "きって"},
      {"shinbun", "しんぶん"},
      {"ra-men", "らーめん"},
      {"aa", "ああ"},
      {"wo", "を"},
      {"n'", "ん'"},
      {"Tokyo", "Tおきょ"},
      {"xyz", "xyz"},
      {"kyakka", "きゃっか"},
      {"jya", "じゃ"},
      {"eva", "えゔぁ"},
      {"lka", "ゕ"},
      {"", ""},
      // Command readings are never converted.
      {"vkao", "vkao"},
      {"qnn", "qnn"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(Utf8(RomajiToKana(c.input)), c.expected) << c.input;
  }
}

// The composition must show the reading the service converts: over every
// lower-case buffer of up to three letters (and hyphens) and a set of longer
// words, both sides give the same kana.
TEST(RomajiToKana, AgreesWithTheServiceConversion) {
  // These words reach combinations longer than three letters, such as "annnai", which the
  // generated buffers below cannot cover.
  std::vector<std::string> inputs = {
      "kanji",    "konnichiha", "shinbun", "gakkou",    "matcha", "ra-men",
      "kyakka",   "tsukue",     "xtsu",    "ltsu",      "onnna",  "annnai",
      "thirudhu", "fyu",        "vyu",     "qwa",       "twu",    "dwu",
      "xwa",      "lke",        "jyannpu", "shixe",     "chotto", "kka",
      "ssha",     "nnn",        "nyonyo",  "hyakkaten", "wye",    "kwi"};
  // The 27 symbols give 27 + 729 + 19683 = 20439 generated buffers on top of the words above.
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz-";
  for (char a : alphabet) {
    inputs.emplace_back(1, a);
    for (char b : alphabet) {
      inputs.push_back(std::string{a, b});
      for (char c : alphabet) inputs.push_back(std::string{a, b, c});
    }
  }
  size_t differing = 0;
  for (const std::string& input : inputs) {
    // RomajiToKana returns a buffer starting with q or v unconverted, so it has no kana to
    // compare. This skips 1514 generated buffers, and also "vyu" and "qwa" from the word list.
    if (IsCommandReading(input)) continue;
    const std::string shown = Utf8(RomajiToKana(input));
    if (shown != romaji_to_kana(input)) {
      ++differing;
      ADD_FAILURE() << input << ": shown " << shown << ", service "
                    << romaji_to_kana(input);
      // One changed romaji rule can break thousands of buffers, so the sweep ends at the 21st
      // difference to keep the output readable.
      if (differing > 20) break;
    }
  }
}

TEST(KanaOrRaw, KeepsTheTypedTextWhenLettersWouldRemain) {
  // The choice covers the whole buffer: the j left in "kanj" also gives up the かん already formed.
  // The apostrophe of "n'" remains too, but it is not a letter, so the kana is kept.
  const TextCase cases[] = {
      {"kanji", "かんじ"}, {"kanj", "kanj"},       {"Tokyo", "Tokyo"},
      {"vkao", "vkao"},    {"ra-men", "らーめん"}, {"n'", "ん'"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(Utf8(KanaOrRaw(c.input)), c.expected) << c.input;
  }
}

TEST(DerivedTexts, FollowTheModeAndWidth) {
  struct Case {
    const char* state;
    const char* buffer;
    const char* display;
    const char* commit;
  };
  // Display and commit part ways just where Latin letters remain, as with "kanj", shown as "かんj"
  // but committed as typed. Half-width katakana can also lengthen the text: the four kana of がっこう
  // become the five characters ｶﾞｯｺｳ, because the voiced mark is a character of its own.
  const Case cases[] = {
      {"H0000", "kana", "かな", "かな"},
      {"K0000", "kana", "ｶﾅ", "ｶﾅ"},
      {"K1000", "kana", "カナ", "カナ"},
      {"K0000", "gakkou", "ｶﾞｯｺｳ", "ｶﾞｯｺｳ"},
      {"H0000", "kanj", "かんj", "kanj"},
      {"H1000", "kanj", "かんj", "kanj"},  // Hiragana takes no width step
      // A command reading only takes the width, in every mode.
      {"H0000", "vkao", "vkao", "vkao"},
      {"H1000", "vkao", "ｖｋａｏ", "ｖｋａｏ"},
      {"K1000", "vkao", "ｖｋａｏ", "ｖｋａｏ"},
      {"A1000", "kana", "かな", "かな"},
  };
  for (const Case& c : cases) {
    const InputState state = StateFromText(c.state);
    EXPECT_EQ(Utf8(DisplayText(c.buffer, state, ScenarioStringMapper())),
              c.display)
        << c.state << " " << c.buffer;
    EXPECT_EQ(Utf8(CommitText(c.buffer, state, ScenarioStringMapper())),
              c.commit)
        << c.state << " " << c.buffer;
  }
}

TEST(MapKey, UsesTheScanCodeFirstThenTheVirtualKey) {
  struct Case {
    bool ansi;
    uint32_t vk;
    bool shifted;
    uint8_t scan;
    char expected;  // '\0' for no character
  };
  // Rows with scan code 0x00 exercise the virtual-key tables. Where key and scan code disagree,
  // the scan code wins: virtual key 0xBB with scan code 0x27 types ';' on ANSI. An entry that
  // types nothing also ends the lookup, so 0x29 on JIS gives no character although 0xC0 has one
  // under scan code 0x1A.
  const Case cases[] = {
      // Shift+2 without a scan code: the virtual-key table of the layout.
      {false, '2', true, 0x00, '"'},
      {true, '2', true, 0x00, '@'},
      {false, '0', true, 0x00, '0'},
      {true, '0', true, 0x00, ')'},
      // With a scan code the scan-code table decides, whatever the key.
      {false, '2', true, 0x03, '"'},
      {true, 0xBB, false, 0x27, ';'},
      {false, 0xBA, true, 0x28, '*'},
      {false, 0xDE, true, 0x0D, '~'},
      {false, '0', true, 0x0B, '0'},
      {true, 0xDC, true, 0x2B, '|'},
      {false, 0xDD, false, 0x2B, ']'},
      {false, 0xE2, true, 0x73, '_'},
      {false, 0xC0, false, 0x1A, '@'},
      // JIS 半角/全角 has an entry that types nothing.
      {false, 0xC0, false, 0x29, '\0'},
      {true, 0xC0, true, 0x29, '~'},
      // An unknown scan code falls back to the virtual key.
      {false, 0xBF, true, 0x60, '?'},
      {true, 0xDE, true, 0x00, '"'},
      {false, 0xDE, false, 0x00, '^'},
      {false, vk::kSpace, true, 0x39, ' '},
      {false, 'A', false, 0x1E, 'a'},
      {true, 'Q', true, 0x10, 'Q'},
      {false, 0x70, false, 0x3B, '\0'},  // F1
  };
  for (const Case& c : cases) {
    const std::optional<char> ch = MapKey(c.ansi, c.vk, c.shifted, c.scan);
    // The scan code is widened to int because a uint8_t would be streamed as a character, not as a
    // number.
    EXPECT_EQ(ch.value_or('\0'), c.expected)
        << (c.ansi ? "ANSI " : "JIS ") << std::hex << c.vk << " scan "
        << int{c.scan} << (c.shifted ? " shifted" : "");
  }
}

TEST(CharacterForKey, AppliesPunctuationStyleAndWidth) {
  struct Case {
    const char* state;
    uint32_t vk;
    uint8_t scan;
    bool shift;
    const char* expected;
  };
  // The punctuation style is applied before the width. In H0000 the shifted comma key gives '<',
  // which the Japanese map turns into the full-width ＜ despite half-width mode; in H0010 that map
  // is off and the width step alone decides. In A0001 a letter is upper case with and without
  // Shift, so Shift does not invert it.
  const Case cases[] = {
      {"H0000", 0xBC, 0x33, false, "、"},
      {"H0000", 0xBE, 0x34, false, "。"},
      {"H0000", 0xBF, 0x35, false, "・"},
      {"H0010", 0xBC, 0x33, false, ","},
      {"H1010", 0xBE, 0x34, false, "."},  // Western , . / stay ASCII
      {"H0010", 0xBC, 0x33, true, "<"},
      {"H1010", 0xBC, 0x33, true, "＜"},
      {"H0000", 0xBC, 0x33, true, "＜"},  // Japanese map beats half width
      {"H0000", '1', 0x02, true, "！"},
      {"H0000", '7', 0x08, false, "7"},
      {"H1000", '7', 0x08, false, "７"},
      {"H0000", vk::kSpace, 0x39, false, " "},
      {"H1000", vk::kSpace, 0x39, false, "\u3000"},
      {"H0000", 0xE2, 0x73, false, "￥"},
      {"H0000", 0xDB, 0x1B, false, "「"},
      {"H0000", 0xBD, 0x0C, false, "ー"},
      {"H0000", '2', 0x03, true, "”"},
      {"H0100", '2', 0x03, true, "＠"},
      {"A0000", 'A', 0x1E, false, "a"},
      {"A0001", 'A', 0x1E, false, "A"},
      {"A0001", 'A', 0x1E, true, "A"},
      {"A1000", 'A', 0x1E, false, "ａ"},
      {"A0000", 0xBC, 0x33, false, ","},  // no Japanese punctuation
      {"A1000", 0xBC, 0x33, false, "，"},
      {"H0000", 0x70, 0x3B, false, ""},
  };
  for (const Case& c : cases) {
    const InputState state = StateFromText(c.state);
    // The scan code goes where a Win32 key message carries it, in bits 16 to 23 of lParam, so 0x33
    // becomes 0x00330000.
    const uint32_t lParam = uint32_t{c.scan} << vk::kScanCodeShift;
    EXPECT_EQ(Utf8(CharacterForKey(c.vk, lParam, state, c.shift,
                                   state.keyboardLayout == 1,
                                   ScenarioStringMapper())),
              c.expected)
        << c.state << " " << std::hex << c.vk << (c.shift ? " shift" : "");
  }
}

TEST(CharacterForKey, UsesTheCharacterLayoutNotTheState) {
  // The key tables follow the layout copied before the key, passed apart
  // from the state.
  const InputState jis = StateFromText("A0000");
  // An lParam of 0 carries no scan code, which leaves the virtual-key table of the passed layout
  // to decide. Alphanumeric half-width mode then changes nothing, so the raw character is visible.
  EXPECT_EQ(
      Utf8(CharacterForKey('2', 0, jis, true, true, ScenarioStringMapper())),
      "@");
  EXPECT_EQ(
      Utf8(CharacterForKey('2', 0, jis, true, false, ScenarioStringMapper())),
      "\"");
}

TEST(JapanesePunctuation, MapsTheThirtyTwoSymbols) {
  const std::string ascii = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  const std::string expected =
      "！”＃＄％＆’（）＊＋、ー。・：；＜＝＞？＠「￥」＾＿｀｛｜｝〜";
  std::u16string all;
  // Each result must be a single UTF-16 unit. Joining them in input order lets one comparison
  // check all the pairs, and a swapped pair shows up by its position.
  for (char c : ascii) {
    const std::u16string_view text = JapanesePunctuation(c);
    EXPECT_EQ(text.size(), 1u) << c;
    all += text;
  }
  EXPECT_EQ(Utf8(all), expected);
  EXPECT_TRUE(JapanesePunctuation('a').empty());
  EXPECT_TRUE(JapanesePunctuation('0').empty());
  EXPECT_TRUE(JapanesePunctuation(' ').empty());
}

TEST(CandidateText, DropsTheLabelAndItsSpaces) {
  // The label ends at the first ']', so "[a]b] c" keeps "b] c". Without a closing bracket, or with
  // the '[' further in, the text is left whole. A candidate that is just a label leaves an empty
  // string.
  const TextCase cases[] = {
      {"[人名] 山田", "山田"},
      {"[Emoji] 😀", "😀"},
      {"[訳]  two", "two"},
      {"[x]", ""},
      {"[abc", "[abc"},
      {"a[b] c", "a[b] c"},
      {"漢字", "漢字"},
      {"[a]b] c", "b] c"},
      {"", ""},
  };
  for (const TextCase& c : cases) {
    std::u16string input;
    // A literal that cannot be widened ends the test here, since the comparison below would then
    // mean nothing.
    ASSERT_TRUE(Utf8ToUtf16(c.input, &input));
    EXPECT_EQ(Utf8(CandidateText(input)), c.expected) << c.input;
  }
}

TEST(Readings, CommandsAndSpecialCommands) {
  for (const char* special :
       {"vemoji", "vmoji", "vkao", "vkaomoji", "vkigou", "vcode"}) {
    EXPECT_TRUE(IsSpecialCommand(special)) << special;
    EXPECT_TRUE(IsCommandReading(special)) << special;
  }
  // A special command has to match as a whole word: "vka" is a mere prefix of one, and "kao" lacks
  // the leading v.
  EXPECT_FALSE(IsSpecialCommand("vka"));
  EXPECT_FALSE(IsSpecialCommand("kao"));
  EXPECT_TRUE(IsCommandReading("q"));
  EXPECT_FALSE(IsCommandReading(""));
  EXPECT_FALSE(IsCommandReading("Vkao"));
  // Both ends of each accepted range are tried here, and the nearest keys outside the ranges
  // below, to catch bounds that are off by one.
  EXPECT_TRUE(IsSymbolKey(0x30) && IsSymbolKey(0x39) && IsSymbolKey(0xBA) &&
              IsSymbolKey(0xC0) && IsSymbolKey(0xDB) && IsSymbolKey(0xDE) &&
              IsSymbolKey(0xE2));
  EXPECT_FALSE(IsSymbolKey(0x2F) || IsSymbolKey(0x3A) || IsSymbolKey(0xB9) ||
               IsSymbolKey(0xC1) || IsSymbolKey(0xDF) || IsSymbolKey(0xE1));
}

}  // namespace
}  // namespace TavioIME
