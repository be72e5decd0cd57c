#include "service/ranking/symbol_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/ranking/small_dictionary_test_data.h"

namespace TavioIME {
namespace {

using S = SymbolClass;

TEST(ClassifyCommandTest, SixWordsExactlyAndCaseSensitively) {
  struct Case {
    const char* input;
    S expected;
  };
  const Case cases[] = {
      {"vemoji", S::EmojiText},  {"vmoji", S::EmojiText},
      {"vkao", S::KaomojiText},  {"vkaomoji", S::KaomojiText},
      {"vkigou", S::SymbolText}, {"vcode", S::SymbolText},
      {"Vemoji", S::OtherText},  {"vemoji ", S::OtherText},
      {"emoji", S::OtherText},   {"vkigo", S::OtherText},
      {"", S::OtherText},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_command(c.input), c.expected) << c.input;
  }
}

TEST(ClassifyTextTest, FirstRuleThatAppliesDecides) {
  struct Case {
    const char* word;
    S expected;
  };
  const Case cases[] = {
      {"(^_^)", S::KaomojiText},
      {"（笑）", S::KaomojiText},  // full-width parentheses
      {"(😀)", S::KaomojiText},     // kaomoji rule comes first
      {")x(", S::KaomojiText},     // the order of the two does not matter
      {"()", S::SymbolText},       // two characters are no kaomoji
      {"(^^", S::SymbolText},      // no closing parenthesis
      {"😀", S::EmojiText},
      {"1\u20E3", S::EmojiText},  // keycap
      {"❤\uFE0F", S::EmojiText},  // variation selector 16
      {"🫶", S::EmojiText},     // U+1FAF6, end of the range
      {"★", S::SymbolText},
      {"、。・", S::SymbolText},
      {"！？", S::SymbolText},
      {"→", S::SymbolText},
      {"㈱", S::SymbolText},
      {"゛", S::SymbolText},
      {"×÷", S::SymbolText},
      {"★A", S::OtherText},
      {"★ ★", S::OtherText},  // the space is no symbol
      {"ー", S::OtherText},   // the long-vowel mark is a letter
      {"１", S::OtherText},
      {"漢字", S::OtherText},
      {"", S::OtherText},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_text(c.word), c.expected) << c.word;
  }
}

TEST(SymbolCatalogueTest, BuiltFromEmojiMainAndCoreSources) {
  FixtureDictionary dictionary(SmallDictionaryTexts());
  std::vector<std::pair<S, std::string>> entries;
  for (const CatalogueEntry& e : dictionary.catalogue().entries()) {
    entries.emplace_back(e.symbol_class, e.entry.word);
  }
  // By score, then bytes: ★ 3000; 🎉 and 😀 1000; (^_^) 950; () and smile
  // 900. (-_-) of the main vocabulary is no catalogue kaomoji, ★A no symbol,
  // and "smile" from the emoji source counts as a kaomoji.
  EXPECT_EQ(entries, (std::vector<std::pair<S, std::string>>{
                         {S::SymbolText, "★"},
                         {S::EmojiText, "🎉"},
                         {S::EmojiText, "😀"},
                         {S::KaomojiText, "(^_^)"},
                         {S::SymbolText, "()"},
                         {S::KaomojiText, "smile"},
                     }));
  EXPECT_EQ(dictionary.catalogue().words_of(S::EmojiText),
            (std::vector<std::string_view>{"🎉", "😀"}));
}

TEST(SymbolCatalogueTest, EachWordOnceWithItsBestScore) {
  FixtureTexts texts;
  texts.sources[0] = "ほし\t☆\t2500\n";
  texts.sources[1] = "ほし\t★\t900\nくろぼし\t★\t950\nしろぼし\t☆\t100\n";
  texts.sources[3] = "ほし\t★\t1000\nから\t\t1000\n";
  FixtureDictionary dictionary(texts);
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (const CatalogueEntry& e : dictionary.catalogue().entries()) {
    entries.emplace_back(e.entry.word, e.entry.score);
  }
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, uint32_t>>{
                         {"☆", 2500}, {"★", 1000}}));
}

}  // namespace
}  // namespace TavioIME
