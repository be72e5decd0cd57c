#include "service/dictionary/merged_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "service/romaji/text_fold.h"

namespace TavioIME {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr EntryCategory kGeneral = EntryCategory::General;
constexpr EntryCategory kEmoji = EntryCategory::EmojiKaomoji;
constexpr EntryCategory kPerson = EntryCategory::PersonName;

std::vector<std::string> record_dump(const MergedIndex& index,
                                     const IndexRecord& record) {
  std::vector<std::string> out;
  for (const EntryView& e : index.entries_of(record)) {
    out.push_back(std::string(e.word) + "|" + std::to_string(e.score) + "|" +
                  std::to_string(static_cast<int>(e.category)));
  }
  return out;
}

const IndexRecord* find_record(const MergedIndex& index,
                               std::string_view reading) {
  for (const IndexRecord& r : index.records) {
    if (r.reading == reading) return &r;
  }
  return nullptr;
}

std::vector<std::string> readings_at(const MergedIndex& index,
                                     std::span<const uint32_t> positions) {
  std::vector<std::string> out;
  for (uint32_t p : positions) out.emplace_back(index.records[p].reading);
  return out;
}

TEST(BuildMergedIndex, MergesAndCleansRecords) {
  ReadingMap first = parse_dictionary_text(
      {"はし\t橋\t900\nはし\t箸\t900\nはし\t端\t800\nあめ\t雨\t700\n"
       "はし\t\t5000\nから\t空\t10\n"},
      kGeneral, false);
  ReadingMap second = parse_dictionary_text(
      {"はし\t箸\t950\nはし\t橋\t900\nハシ\t嘴\t900\nあめ\t飴\t700\n"
       "から\t空\t11\nいい\t\t1\n"},
      kEmoji, false);
  MergedIndex index = build_merged_index({&first, &second}, {&first});

  // Ascending byte order of the reading; a reading with only empty words
  // makes no record.
  std::vector<std::string> readings;
  for (const IndexRecord& r : index.records) readings.emplace_back(r.reading);
  EXPECT_THAT(readings, ElementsAre("あめ", "から", "はし"));

  // Higher score wins across sources; at equal scores the earlier source's
  // entry (and category) stays; ties ordered by word bytes.
  EXPECT_THAT(record_dump(index, *find_record(index, "はし")),
              ElementsAre("箸|950|7", "嘴|900|7", "橋|900|0", "端|800|0"));
  EXPECT_THAT(record_dump(index, *find_record(index, "あめ")),
              ElementsAre("雨|700|0", "飴|700|7"));
  EXPECT_THAT(record_dump(index, *find_record(index, "から")),
              ElementsAre("空|11|7"));
  EXPECT_EQ(find_record(index, "はし")->best_score, 950u);

  // The sources keep their own entries.
  EXPECT_EQ(first.find("はし").size(), 4u);
  EXPECT_EQ(second.find("はし").size(), 3u);
}

TEST(BuildMergedIndex, PostingListsAreOrderedDistinctAndCapped) {
  std::string text;
  // 1100 readings beginning with か, scores 1..1100, so that the cap keeps
  // exactly the 1024 best.
  for (int i = 1; i <= 1100; ++i) {
    text += "か" + std::to_string(10000 + i) + "\tw" + std::to_string(i) +
            "\t" + std::to_string(i) + "\n";
  }
  text += "ままま\t儘\t5\nま\t間\t5\nまま\t侭\t5\nあまま\t甘\t5\n";
  ReadingMap map = parse_dictionary_text({text}, kGeneral, false);
  MergedIndex index = build_merged_index({&map}, {&map});

  auto ka = index.by_first_char.find(U'か');
  ASSERT_EQ(ka.size(), kMaxPostings);
  for (size_t k = 0; k < ka.size(); ++k) {
    EXPECT_EQ(index.records[ka[k]].best_score, 1100 - k) << k;
  }
  // A repeated character or pair is listed once; ties go by reading.
  EXPECT_THAT(readings_at(index, index.by_char.find(U'ま')),
              ElementsAre("あまま", "ま", "まま", "ままま"));
  EXPECT_THAT(readings_at(index, index.by_first_char.find(U'ま')),
              ElementsAre("ま", "まま", "ままま"));
  EXPECT_THAT(
      readings_at(index, index.by_bigram.find(bigram_key(U'ま', U'ま'))),
      ElementsAre("あまま", "まま", "ままま"));
  EXPECT_THAT(
      readings_at(index, index.by_bigram.find(bigram_key(U'あ', U'ま'))),
      ElementsAre("あまま"));
  // A one-character reading has no pair; a missing key gives nothing.
  EXPECT_THAT(index.by_first_char.find(U'ん'), IsEmpty());
  for (uint32_t p : index.by_bigram.find(bigram_key(U'ま', U'ま'))) {
    EXPECT_NE(index.records[p].reading, "ま");
  }
  EXPECT_THAT(index.by_bigram.find(bigram_key(U'ま', U'あ')), IsEmpty());
}

TEST(BuildMergedIndex, WordListHoldsEachWordOnceWithItsBestEntry) {
  ReadingMap general = parse_dictionary_text(
      {"はし\t橋\t900\nきょう\t橋\t950\nはし\t端\t800\nはし\t箸\t800\n"},
      kGeneral, false);
  ReadingMap names = parse_dictionary_text(
      {"たかはし\t高橋\t920\nはし\t橋\t950\nはし\t土橋\t1000\n"}, kPerson,
      false);
  // Names are word sources only: their words are listed, their readings
  // make no record.
  MergedIndex index = build_merged_index({&general}, {&general, &names});
  std::vector<std::string> words;
  for (const EntryView* w : index.words) {
    words.push_back(std::string(w->word) + "|" + std::to_string(w->score) +
                    "|" + std::to_string(static_cast<int>(w->category)));
  }
  EXPECT_THAT(words, ElementsAre("土橋|1000|1", "橋|950|0", "高橋|920|1",
                                 "端|800|0", "箸|800|0"));
  EXPECT_EQ(find_record(index, "たかはし"), nullptr);

  // Ascending positions, which is the order of `words`.
  auto with_bridge = index.words_by_char.find(U'橋');
  EXPECT_THAT(std::vector<uint32_t>(with_bridge.begin(), with_bridge.end()),
              ElementsAre(0u, 1u, 2u));
  EXPECT_THAT(index.words_by_char.find(U'高'), ElementsAre(2u));
}

TEST(BuildMergedIndex, WordsByCharIsCappedAtTheBestWords) {
  std::string text;
  for (int i = 0; i < 1500; ++i) {
    text += "か\t字" + std::to_string(i) + "\t" + std::to_string(i) + "\n";
  }
  ReadingMap map = parse_dictionary_text({text}, kGeneral, false);
  MergedIndex index = build_merged_index({&map}, {&map});
  auto list = index.words_by_char.find(U'字');
  ASSERT_EQ(list.size(), kMaxPostings);
  EXPECT_EQ(list.front(), 0u);
  EXPECT_EQ(list.back(), kMaxPostings - 1);
  EXPECT_EQ(index.words[list.back()]->score, 1500u - kMaxPostings);
  // The record keeps all of its entries; only posting lists are capped.
  EXPECT_EQ(index.records.at(0).entry_count, 1500u);
}

TEST(BuildMergedIndex, OutlivesItsSourcesAndCopiesAreIndependent) {
  MergedIndex copy;
  {
    std::string text = "カンジ\t漢字\t5\n";
    ReadingMap map = parse_dictionary_text({text}, kGeneral, false);
    MergedIndex index = build_merged_index({&map}, {&map});
    copy = index;
  }
  ASSERT_EQ(copy.records.size(), 1u);
  EXPECT_EQ(copy.records[0].reading, "かんじ");
  EXPECT_THAT(record_dump(copy, copy.records[0]), ElementsAre("漢字|5|0"));
  EXPECT_EQ(copy.words.at(0)->word, "漢字");
}

TEST(BuildMergedIndex, EmptySourcesGiveAnEmptyIndex) {
  ReadingMap empty;
  MergedIndex index = build_merged_index({&empty}, {&empty});
  EXPECT_THAT(index.records, IsEmpty());
  EXPECT_THAT(index.words, IsEmpty());
  EXPECT_THAT(index.by_char.find(U'か'), IsEmpty());
  MergedIndex none = build_merged_index({}, {});
  EXPECT_THAT(none.records, IsEmpty());
}

// Every reading and query over a small alphabet: a filter never rules out
// a reading that begins with, or holds after its start, the query, at each
// width; and it does rule out most of those that do not.
TEST(PairFilter, AdmitsEveryMatchAndRulesOutMostOthers) {
  const std::vector<std::string> letters = {"あ", "い", "う", "ー"};
  std::vector<std::string> texts = {""};
  for (size_t from = 0, length = 1; length <= 5; ++length) {
    const size_t to = texts.size();
    for (size_t i = from; i < to; ++i) {
      for (const std::string& c : letters) texts.push_back(texts[i] + c);
    }
    from = to;
  }
  for (const unsigned bits : {8u, 15u, 24u}) {
    size_t ruled_out = 0, others = 0;
    for (const std::string& query : texts) {
      if (query.size() < 6 || query.size() > 12) continue;  // 2-4 characters
      size_t pos = 0;
      const char32_t first = next_char(query, &pos);
      const char32_t second = next_char(query, &pos);
      const PairQuery q = pair_query(query);
      ASSERT_TRUE(q.usable);
      for (const std::string& reading : texts) {
        const std::string_view r = reading;
        if (r.find(query.substr(0, 6)) == std::string_view::npos) continue;
        const uint32_t filter = pair_filter(reading, first, second, bits);
        ASSERT_LT(filter, 1u << bits);
        const bool begins = r.starts_with(query);
        const bool later = r.find(query, 1) != std::string_view::npos;
        ASSERT_TRUE(!begins || pair_filter_admits(filter, bits, true, q))
            << bits << " " << reading << " " << query;
        ASSERT_TRUE(!later || pair_filter_admits(filter, bits, false, q))
            << bits << " " << reading << " " << query;
        if (!begins) {
          ++others;
          if (!pair_filter_admits(filter, bits, true, q)) ++ruled_out;
        }
        if (!later) {
          ++others;
          if (!pair_filter_admits(filter, bits, false, q)) ++ruled_out;
        }
      }
    }
    EXPECT_GT(ruled_out, others * 3 / 4) << bits;
  }
}

TEST(PairFilter, InvalidBytesAdmitEverything) {
  const uint32_t filter = pair_filter("あい\xffう", U'あ', U'い', 15);
  EXPECT_EQ(filter, (1u << 15) - 1);
  for (const std::string query : {"あいえ", "あいう", "あい"}) {
    EXPECT_TRUE(pair_filter_admits(filter, 15, true, pair_query(query)));
    EXPECT_TRUE(pair_filter_admits(filter, 15, false, pair_query(query)));
  }
  // A query with an invalid byte is never ruled out.
  const PairQuery damaged = pair_query("あい\xff");
  EXPECT_FALSE(damaged.usable);
  EXPECT_TRUE(pair_filter_admits(pair_filter("いあい", U'あ', U'い', 15), 15,
                                 true, damaged));
  // The same reading without the damage is ruled out for what it lacks.
  EXPECT_FALSE(pair_filter_admits(pair_filter("あいう", U'あ', U'い', 15), 15,
                                  false, pair_query("あいう")));
  EXPECT_FALSE(pair_filter_admits(pair_filter("あいう", U'あ', U'い', 15), 15,
                                  true, pair_query("あいえ")));
}

}  // namespace
}  // namespace TavioIME
