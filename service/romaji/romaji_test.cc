/*
 * Checks both conversion directions row by row against expected UTF-8 text, then chains them to
 * show that a hiragana reading survives the trip to romaji and back. The rows are checked with
 * EXPECT_EQ, so a failing row is reported with its input and the remaining rows still run.
 */
#include "service/romaji/romaji.h"

#include <gtest/gtest.h>

#include <string_view>

namespace TavioIME {
namespace {

// The views point at string literals, which live for the whole program, so a row owns nothing.
struct Case {
  std::string_view input;
  std::string_view expected;
};

// Many rows differ from a neighbour by one letter to pin where a syllable ends: "nya" is one
// syllable, while "nyx" gives ん and leaves "yx". In "konnichiha" the pair "nn" is used up as ん and
// leaves a bare い; a third n is needed to get に.
TEST(RomajiToKana, Table) {
  const Case kCases[] = {
      {"", ""},
      {"ka", "か"},
      {"KA", "か"},
      {"Kanji", "かんじ"},
      {"kanji", "かんじ"},
      {"kan", "かん"},
      {"kka", "っか"},
      {"nna", "んあ"},
      {"nnn", "んん"},
      {"nnna", "んな"},
      {"aa", "ああ"},
      {"xtsu", "っ"},
      {"ltsu", "っ"},
      {"xtu", "っ"},
      {"ltu", "っ"},
      {"-", "ー"},
      {"a-", "あー"},
      {"--", "ーー"},
      {"lya", "りゃ"},
      {"xya", "ゃ"},
      {"k", "k"},
      {"tchi", "tち"},
      {"nyx", "んyx"},
      {"nya", "にゃ"},
      {"あka", "あか"},
      {"ｋａ", "ｋａ"},
      {"ttsu", "っつ"},
      {"xxa", "っぁ"},
      {"wwa", "っわ"},
      {"vvu", "っゔ"},
      {"zzu", "っず"},
      {"yya", "っや"},
      {"n'a", "ん'あ"},
      {"kyakka", "きゃっか"},
      {"shinbun", "しんぶん"},
      {"chotto", "ちょっと"},
      {"tsu", "つ"},
      {"tsa", "つぁ"},
      {"thi", "てぃ"},
      {"dhu", "でゅ"},
      {"twu", "とぅ"},
      {"fa", "ふぁ"},
      {"fyu", "ふゅ"},
      {"qwa", "くぁ"},
      {"kwu", "kwう"},
      {"wu", "wう"},
      {"yi", "yい"},
      {"xwa", "ゎ"},
      {"xka", "ゕ"},
      {"lke", "ゖ"},
      {"va", "ゔぁ"},
      {"vu", "ゔ"},
      {"wi", "ゐ"},
      {"wo", "を"},
      {"jya", "じゃ"},
      {"cya", "ちゃ"},
      {"ca", "cあ"},
      {"konnichiha", "こんいちは"},  // nn is always one ん
      {"konnnichiha", "こんにちは"},
      {"tokyo123", "ときょ123"},
      {"ka ki", "か き"},
      {"k\xE3\x81\x82", "kあ"},
      {"a\xFF"
       "ka",
       "あ\xFF"
       "か"},  // a stray byte is copied, not lost
      {"vkaomoji", "vかおもじ"},
      {"vemoji", "ゔぇもじ"},
      {"vkigou", "vきごう"},
      {"vkao", "vかお"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(romaji_to_kana(c.input), c.expected) << "input: " << c.input;
  }
}

// Only the っ directly before a syllable doubles its consonant, so "っっか" keeps the first one and
// gives "っkka".
TEST(KanaToRomaji, Table) {
  const Case kCases[] = {
      {"", ""},
      {"きゃっと", "kyatto"},
      {"ちゃ", "tya"},
      {"じゃ", "ja"},
      {"し", "si"},
      {"ん", "n"},
      {"カタカナ", "katakana"},
      {"っ", "っ"},
      {"っゔ", "っゔ"},
      {"ゔ", "ゔ"},
      {"っき", "kki"},
      {"っちゃ", "ttya"},
      {"ヴァ", "va"},
      {"ヵ", "xka"},
      {"ヶ", "xke"},
      {"abc", "abc"},
      {"ABC", "ABC"},
      {"あっ", "aっ"},
      {"っっか", "っkka"},
      {"らーめん", "ra-men"},
      {"ラーメン", "ra-men"},
      {"てぃー", "thi-"},
      {"いぇ", "ye"},
      {"きぃ", "kixi"},
      {"ぎゅうにゅう", "gyuunyuu"},
      {"がっこう", "gakkou"},
      {"漢字かな", "漢字kana"},
      {"ゐゑを", "wiwewo"},
      {"ゃゅょゎ", "xyaxyuxyoxwa"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(kana_to_romaji(c.input), c.expected) << "input: " << c.input;
  }
}

// Every hiragana the reverse table covers comes back unchanged through the
// forward direction, which is how the engine round-trips a reading.
TEST(RomajiRoundTrip, ReverseSpellingsConvertBack) {
  // Hiragana only, since katakana would come back as hiragana. Each ん here ends the reading or
  // precedes a consonant other than n and y, where a single n converts back to ん.
  const std::string_view kReadings[] = {
      "きょうはいいてんきですね", "しんぶんしゃ", "がっこう",
      "ちょっとまって",           "ふぁいる",     "ゔぁいおりん",
      "りゅうがくせい",           "ぴょんぴょん",
  };
  for (std::string_view reading : kReadings) {
    EXPECT_EQ(romaji_to_kana(kana_to_romaji(reading)), reading) << reading;
  }
}

}  // namespace
}  // namespace TavioIME
