#include "service/dictionary/lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TavioIME {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr EntryCategory kGeneral = EntryCategory::General;

// "word|score|kind" for each hit.
std::vector<std::string> hits(const std::vector<DictionaryEntry>& entries) {
  std::vector<std::string> out;
  for (const DictionaryEntry& e : entries) {
    out.push_back(e.word + "|" + std::to_string(e.score) + "|" +
                  std::to_string(static_cast<int>(e.match_kind)));
  }
  return out;
}

// A small index whose hit scores can be worked out by hand:
//   prefix   = min(s, 4000) / 4 + (n <= 2 ? 2200 : 1600) - 20 * extra
//   contains = min(s, 4000) / 4 + (n <= 2 ?  800 : 1200) - 20 * extra
// with n the query's characters and extra the reading's characters beyond n.
class SearchIndexTest : public ::testing::Test {
 protected:
  SearchIndexTest()
      : map_(parse_dictionary_text({"か\t蚊\t500\n"
                                    "かい\t貝\t3000\n"
                                    "かい\t会\t2800\n"
                                    "かい\t回\t2600\n"
                                    "かい\t階\t2400\n"
                                    "かいしゃ\t会社\t5000\n"
                                    "かいじゃ\t会社\t100\n"
                                    "かさ\t傘\t1000\n"
                                    "あか\t赤\t2000\n"
                                    "いか\t烏賊\t1200\n"
                                    "さかな\t魚\t1500\n"
                                    "せかい\t世界\t3500\n"
                                    "しかい\t司会\t2000\n"
                                    "きかいしき\t機械式\t1000\n"
                                    "かいしゃいん\t会社員\t3000\n"
                                    "かぶしきがいしゃ\t株式会社\t2000\n"},
                                   kGeneral, false)),
        index_(build_merged_index({&map_}, {&map_})) {}

  ReadingMap map_;
  MergedIndex index_;
};

TEST_F(SearchIndexTest, OneCharacterQuery) {
  // Prefix hits walk by_first_char best-scored first and stop at 8 hits
  // (かいじゃ's 会社 is the 8th; 階 is the fourth entry of かい and never
  // looked at); か itself is no hit. Contains hits come from by_char.
  EXPECT_THAT(hits(search_index(index_, "か", false)),
              ElementsAre("会社|3140|1",      // 1000 + 2200 - 60
                          "貝|2930|1",        // 750 + 2200 - 20
                          "会|2880|1",        // 700 + 2200 - 20
                          "会社員|2850|1",    // 750 + 2200 - 100
                          "回|2830|1",        // 650 + 2200 - 20
                          "株式会社|2560|1",  // 500 + 2200 - 140
                          "傘|2430|1",        // 250 + 2200 - 20
                          "世界|1635|2",      // 875 + 800 - 40
                          "赤|1280|2",        // 500 + 800 - 20
                          "司会|1260|2",      // 500 + 800 - 40
                          "魚|1135|2",        // 375 + 800 - 40
                          "烏賊|1080|2",      // 300 + 800 - 20
                          "機械式|970|2"));   // 250 + 800 - 80
}

TEST_F(SearchIndexTest, TwoCharacterQuery) {
  // Readings holding かい after their start are only Contains hits; 会社,
  // reached through かいしゃ and かいじゃ, comes once with its best hit.
  EXPECT_THAT(hits(search_index(index_, "かい", false)),
              ElementsAre("会社|3160|1",     // 1000 + 2200 - 40
                          "会社員|2870|1",   // 750 + 2200 - 80
                          "世界|1655|2",     // 875 + 800 - 20
                          "司会|1280|2",     // 500 + 800 - 20
                          "機械式|990|2"));  // 250 + 800 - 60
}

TEST_F(SearchIndexTest, ThreeCharacterQueryNarrowsTheBonusGap) {
  EXPECT_THAT(hits(search_index(index_, "かいし", false)),
              ElementsAre("会社|2580|1",      // 1000 + 1600 - 20
                          "会社員|2290|1",    // 750 + 1600 - 60
                          "機械式|1410|2"));  // 250 + 1200 - 40
}

TEST_F(SearchIndexTest, WordSearch) {
  // A query with a kanji is matched against words: the equal word keeps its
  // stored score and sorts first.
  EXPECT_THAT(hits(search_index(index_, "会社", false)),
              ElementsAre("会社|5000|0",        // exact
                          "会社員|2930|1",      // 750 + 2200 - 20
                          "株式会社|1260|2"));  // 500 + 800 - 40
  // reading_only searches readings, where no reading holds kanji.
  EXPECT_THAT(search_index(index_, "会社", true), IsEmpty());
}

TEST_F(SearchIndexTest, QueriesWithoutHits) {
  EXPECT_THAT(search_index(index_, "", false), IsEmpty());
  EXPECT_THAT(search_index(index_, "", true), IsEmpty());
  EXPECT_THAT(search_index(index_, "ぬ", false), IsEmpty());
  EXPECT_THAT(search_index(index_, "かa", false), IsEmpty());
  EXPECT_THAT(search_index(index_, "かa", true), IsEmpty());
  EXPECT_THAT(search_index(index_, "かいしゃいんです", false), IsEmpty());
  EXPECT_THAT(search_index(index_, "カ", false), IsEmpty());  // not folded
}

TEST(SearchIndex, PrefixHitsAreCutToTheFirstEightInWalkOrder) {
  ReadingMap map =
      parse_dictionary_text({"たあ\ta1\t3000\nたあ\ta2\t100\nたあ\ta3\t100\n"
                             "たい\tb1\t2900\nたい\tb2\t100\nたい\tb3\t100\n"
                             "たう\tc1\t2800\nたう\tc2\t2700\nたう\tc3\t2600\n"
                             "たえ\td1\t2500\n"},
                            kGeneral, false);
  MergedIndex index = build_merged_index({&map}, {&map});
  // The walk stops after たう (9 hits) and keeps 8, so c3 is dropped though
  // it would outscore a2..b3; たえ is never reached.
  EXPECT_THAT(hits(search_index(index, "た", false)),
              ElementsAre("a1|2930|1", "b1|2905|1", "c1|2880|1", "c2|2855|1",
                          "a2|2205|1", "a3|2205|1", "b2|2205|1", "b3|2205|1"));
}

// `long_readings` readings of 20 characters holding ん after their start,
// each with entries of 4000, 0 and 0, then あん with 3999.
MergedIndex contains_fixture(int long_readings, ReadingMap* map) {
  const char* kDigits[] = {"い", "う", "え", "お", "か",
                           "き", "く", "け", "こ", "さ"};
  std::string text;
  for (int i = 0; i < long_readings; ++i) {
    std::string reading = std::string("あ") + kDigits[i / 10] + kDigits[i % 10];
    for (int k = 0; k < 16; ++k) reading += "ぬ";
    reading += "ん";
    std::string w = "w" + std::to_string(i);
    text += reading + "\t" + w + "a\t4000\n" + reading + "\t" + w + "b\t0\n" +
            reading + "\t" + w + "c\t0\n";
  }
  text += "あん\t案\t3999\n";
  *map = parse_dictionary_text({text}, kGeneral, false);
  return build_merged_index({map}, {map});
}

TEST(SearchIndex, ContainsHitsStopAt192AndResultsAt96) {
  ReadingMap map;
  // 64 readings give exactly 192 hits: the walk stops before あん.
  MergedIndex index = contains_fixture(64, &map);
  auto result = search_index(index, "ん", false);
  ASSERT_THAT(result, SizeIs(kMaxSearchHits));
  EXPECT_EQ(result.front().word, "w0a");
  EXPECT_EQ(result.front().score, 1500u);  // 1000 + 800 - 300 (capped)
  EXPECT_EQ(result[63].score, 1500u);
  EXPECT_EQ(result[64].score, 500u);  // 0 + 800 - 300
  for (const DictionaryEntry& e : result) EXPECT_NE(e.word, "案");

  // With 63 readings (189 hits) the walk goes on to あん, whose hit
  // (999 + 800 - 20) ranks first.
  MergedIndex shorter = contains_fixture(63, &map);
  auto more = search_index(shorter, "ん", false);
  ASSERT_THAT(more, SizeIs(kMaxSearchHits));
  EXPECT_EQ(more.front().word, "案");
  EXPECT_EQ(more.front().score, 1779u);
}

TEST(SearchIndex, ReadingOnlyFindsReverseTranslations) {
  ReadingMap map = parse_dictionary_text({"park\t公園\t1000\n"},
                                         EntryCategory::Translation, false);
  MergedIndex index = build_merged_index({&map}, {&map});
  // 公園 is a reading here (the reverse pair), so reading_only finds park.
  EXPECT_THAT(hits(search_index(index, "公", true)),
              ElementsAre("park|2430|1"));  // 250 + 2200 - 20
  // Word search instead finds the word 公園 filed under park.
  EXPECT_THAT(hits(search_index(index, "公", false)),
              ElementsAre("公園|2430|1"));
  auto hit = search_index(index, "公", true);
  EXPECT_EQ(hit.at(0).category, EntryCategory::Translation);
}

TEST(HitScore, Table) {
  struct Case {
    uint32_t stored;
    MatchKind kind;
    size_t query_chars;
    size_t matched_chars;
    uint32_t expected;
  };
  const Case kCases[] = {
      {5000, MatchKind::Prefix, 1, 21, 2900},  // 4000 cap; 300 not 400
      {4000, MatchKind::Prefix, 3, 3, 2600},
      {3, MatchKind::Prefix, 1, 2, 2180},
      {100, MatchKind::Contains, 3, 4, 1205},
      {100, MatchKind::Contains, 2, 17, 525},        // extra 15: exactly 300
      {100, MatchKind::Contains, 2, 16, 545},        // extra 14: 280
      {4294967295u, MatchKind::Prefix, 2, 1, 3200},  // shorter: no penalty
      {0, MatchKind::Contains, 1, 1000000, 500},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(hit_score(c.stored, c.kind, c.query_chars, c.matched_chars),
              c.expected)
        << c.stored << " " << c.query_chars << " " << c.matched_chars;
  }
}

TEST(LookupReading, CopiesTheStoredList) {
  ReadingMap map = parse_dictionary_text(
      {"カンジ\t感じ\t900\nかんじ\t漢字\t900\nかんじ\t幹事\t950\n"}, kGeneral,
      false);
  std::vector<DictionaryEntry> entries = lookup_reading(map, "かんじ");
  EXPECT_THAT(hits(entries),
              ElementsAre("幹事|950|0", "感じ|900|0", "漢字|900|0"));
  EXPECT_THAT(lookup_reading(map, "カンジ"), IsEmpty());
  EXPECT_THAT(lookup_reading(map, "かん"), IsEmpty());
  EXPECT_THAT(lookup_reading(map, normalise_reading(" カンジ\xE3\x80\x80")),
              SizeIs(3));
}

TEST(NormaliseReading, Table) {
  EXPECT_EQ(normalise_reading(" カンジ\xE3\x80\x80"), "かんじ");
  EXPECT_EQ(normalise_reading("ラーメン"), "らーめん");
  EXPECT_EQ(normalise_reading("\tABC "), "ABC");
  EXPECT_EQ(normalise_reading(""), "");
  EXPECT_EQ(normalise_reading("ヴ"), "ゔ");
}

}  // namespace
}  // namespace TavioIME
