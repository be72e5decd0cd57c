/*
 * Builds a dictionary from a few short texts and checks which source map and which of the three
 * indexes each word reaches, then puts similar questions to the dictionary linked into the
 * program. The fixture tests build their own dictionary from constant texts, while the later ones
 * read the single instance behind system_dictionary(). Small helpers reduce entries to words, or
 * to words with a category number, so that one matcher checks content and order together.
 */
#include "service/dictionary/system_dictionary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service/dictionary/lookup.h"

namespace TavioIME {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps order and duplicates, so ElementsAre on the result also checks the ranking.
std::vector<std::string> words_of(const std::vector<DictionaryEntry>& entries) {
  std::vector<std::string> out;
  for (const DictionaryEntry& e : entries) out.push_back(e.word);
  return out;
}

// Reads the records directly instead of searching, so only an exact reading matches and no search
// ranking interferes. The number after the slash is the enum value of the category: reordering
// EntryCategory changes the expected strings.
std::vector<std::string> record_words(const MergedIndex& index,
                                      std::string_view reading) {
  std::vector<std::string> out;
  for (const IndexRecord& r : index.records) {
    // The scan goes on after a match, so a reading wrongly left in two records would show the
    // words of both.
    if (r.reading != reading) continue;
    for (const EntryView& e : index.entries_of(r)) {
      out.push_back(std::string(e.word) + "/" +
                    std::to_string(static_cast<int>(e.category)));
    }
  }
  return out;
}

bool has_word(const MergedIndex& index, std::string_view word) {
  return std::any_of(index.words.begin(), index.words.end(),
                     [word](const EntryView* w) { return w->word == word; });
}

// Small stand-ins for the seven sources, each with its header comment.
const SystemDictionaryTexts& fixture_texts() {
  // The position in the outer list decides the source, and a second text in a list is that
  // source's supplement. はし is set up for merging: 橋 has 2500 in the first source and 2400 in the
  // second, where 箸 also has 2500. The general index must keep one 橋 and put it before 箸.
  static const SystemDictionaryTexts texts = {{
      {"# reading\tword\tscore\nはし\t橋\t2500\nあい\t愛\t2500\n"},
      {"# reading\tword\tscore\nはし\t箸\t2500\nはし\t端\t900\n",
       "# reading\tword\tscore\nはし\t橋\t2400\nえもい\tエモい\t1000\n"},
      {"# reading\tword\tscore\nこんぴゅーたー\tコンピューター\t3000\n"
       "ATM\tエーティーエム\t900\n"},
      {"# Emoji.\n# More.\n# reading\temoji_or_kaomoji\tscore\n"
       "えがお\t😊\t1000\n"},
      {"# reading\tname\tscore\nたかはし\t高橋\t920\n",
       "# reading\tname\tscore\nはると\t陽翔\t1200\n"},
      {"# reading\tplace_or_station\tscore\tkind\n"
       "しぶや\t渋谷\t940\tplace\nしぶやえき\t渋谷駅\t980\tstation\n",
       "# reading\tplace_or_station\tscore\tkind\n"
       "とうきょう\t東京\t1200\tplace\n"},
      {"# query\ttranslation\tscore\npark\t公園\t1000\n",
       "# query\ttranslation\tscore\nこうえん\tpark\t1000\n"},
  }};
  return texts;
}

TEST(BuildSystemDictionary, SourcesAndIndexes) {
  // はし has 箸 2500 and 端 900 in the main text and 橋 2400 in the supplement, so 橋 in the middle
  // shows sorting by score across both texts, not appending.
  SystemDictionary dict = build_system_dictionary(fixture_texts());

  // Each source with its own category; a supplementary text after its main
  // text in the same map; the kind column only for places.
  EXPECT_THAT(words_of(lookup_reading(dict.source(SystemSource::MainVocabulary),
                                      "はし")),
              ElementsAre("箸", "橋", "端"));
  // at(0) throws on an empty result, so a missing reading fails the test instead of reading out of
  // bounds.
  EXPECT_EQ(lookup_reading(dict.source(SystemSource::EmojiKaomoji), "えがお")
                .at(0)
                .category,
            EntryCategory::EmojiKaomoji);
  EXPECT_EQ(
      lookup_reading(dict.source(SystemSource::PlacesAndStations), "しぶやえき")
          .at(0)
          .category,
      EntryCategory::StationName);
  // はると stands only in the second text of names, so this also covers the category of a supplement.
  EXPECT_EQ(lookup_reading(dict.source(SystemSource::PersonNames), "はると")
                .at(0)
                .category,
            EntryCategory::PersonName);
  // The fixture writes only 公園 for park. コウエン is made by the build from the line こうえん park, turned
  // round and put in katakana.
  EXPECT_THAT(
      words_of(lookup_reading(dict.source(SystemSource::Translations), "park")),
      ElementsAre("公園", "コウエン"));

  // General: records of 1-4 merged (the core entry wins the tie of 橋),
  // words of 1-6; names and places have no record there.
  EXPECT_THAT(record_words(dict.general, "はし"),
              ElementsAre("橋/0", "箸/0", "端/0"));
  EXPECT_THAT(record_words(dict.general, "えがお"), ElementsAre("😊/7"));
  EXPECT_THAT(record_words(dict.general, "たかはし"), IsEmpty());
  // A name can be found in the general index by its written form though not by its reading.
  EXPECT_TRUE(has_word(dict.general, "高橋"));
  EXPECT_TRUE(has_word(dict.general, "渋谷駅"));
  EXPECT_FALSE(has_word(dict.general, "公園"));

  // Proper nouns: names and places only.
  EXPECT_THAT(record_words(dict.proper_noun, "たかはし"),
              ElementsAre("高橋/1"));
  // 渋谷 (940) comes before 渋谷駅 (980), so score alone does not order prefix hits.
  EXPECT_THAT(words_of(search_index(dict.proper_noun, "しぶ", false)),
              ElementsAre("渋谷", "渋谷駅"));
  EXPECT_THAT(record_words(dict.proper_noun, "はし"), IsEmpty());

  // Translations: both directions.
  EXPECT_THAT(words_of(search_index(dict.translation, "こう", true)),
              ElementsAre("park"));
  // A reading-only search finds this because the reversed pair has 公園 itself as its reading.
  EXPECT_THAT(words_of(search_index(dict.translation, "公", true)),
              ElementsAre("park"));
  EXPECT_THAT(record_words(dict.translation, "はし"), IsEmpty());
}

TEST(BuildSystemDictionary, NoTextsGiveAnEmptyDictionary) {
  SystemDictionary dict = build_system_dictionary(SystemDictionaryTexts{});
  EXPECT_THAT(dict.general.records, IsEmpty());
  EXPECT_THAT(search_index(dict.general, "か", false), IsEmpty());
  EXPECT_THAT(lookup_reading(dict.source(SystemSource::CoreVocabulary), "か"),
              IsEmpty());
}

TEST(SystemDictionary, CompiledInTextsAreAllPresent) {
  const SystemDictionaryTexts& texts = embedded_dictionary_texts();
  // Expected number of texts for each source, in source order.
  const size_t kTexts[kSystemSourceCount] = {1, 2, 1, 1, 2, 2, 2};
  for (size_t i = 0; i < kSystemSourceCount; ++i) {
    ASSERT_EQ(texts[i].size(), kTexts[i]) << "source " << i + 1;
    for (std::string_view text : texts[i]) {
      // Must stop the test here: front() and back() are undefined on an empty view.
      ASSERT_FALSE(text.empty()) << "source " << i + 1;
      EXPECT_EQ(text.front(), '#') << "source " << i + 1;
      EXPECT_EQ(text.back(), '\n') << "source " << i + 1;
    }
  }
}

// Word and kind must match on the same entry; the word found with another kind does not count.
bool has_hit(const std::vector<DictionaryEntry>& hits, std::string_view word,
             MatchKind kind) {
  return std::any_of(hits.begin(), hits.end(), [&](const DictionaryEntry& e) {
    return e.word == word && e.match_kind == kind;
  });
}

// A few everyday questions to the shipped dictionary, one per source and
// index, so that a broken link between the texts and the indexes shows.
TEST(SystemDictionary, AnswersEverydayQuestions) {
  const SystemDictionary& dict = system_dictionary();
  EXPECT_THAT(words_of(lookup_reading(dict.source(SystemSource::CoreVocabulary),
                                      "がっこう")),
              Contains("学校"));
  EXPECT_TRUE(has_hit(search_index(dict.general, "がっこ", false), "学校",
                      MatchKind::Prefix));
  EXPECT_THAT(words_of(lookup_reading(dict.source(SystemSource::EmojiKaomoji),
                                      "えがお")),
              Contains("😄"));

  auto stations = lookup_reading(dict.source(SystemSource::PlacesAndStations),
                                 "とうきょうえき");
  // Guards the stations[0] reads below, which also require the station to rank first.
  ASSERT_FALSE(stations.empty());
  EXPECT_EQ(stations[0].word, "東京駅");
  EXPECT_EQ(stations[0].category, EntryCategory::StationName);
  EXPECT_TRUE(has_hit(search_index(dict.proper_noun, "とうきょ", false), "東京",
                      MatchKind::Prefix));

  EXPECT_THAT(
      words_of(lookup_reading(dict.source(SystemSource::Translations), "park")),
      Contains("公園"));
  // The reverse pair of "park 公園" is filed under the kanji.
  EXPECT_THAT(
      words_of(lookup_reading(dict.source(SystemSource::Translations), "公園")),
      Contains("park"));
  EXPECT_TRUE(has_hit(search_index(dict.translation, "こうえ", true), "park",
                      MatchKind::Prefix));
}

TEST(SystemDictionary, ConcurrentFirstCallersShareOneBuild) {
  // Sized before the threads start, so each one writes its own element without a lock and nothing
  // reallocates.
  std::vector<const SystemDictionary*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &system_dictionary(); });
  }
  // Joining first makes every thread's write visible to the comparison.
  for (std::thread& t : threads) t.join();
  for (const SystemDictionary* d : seen) EXPECT_EQ(d, seen[0]);
  // The build is not redone: later calls see the same value.
  EXPECT_EQ(&system_dictionary(), seen[0]);
}

}  // namespace
}  // namespace TavioIME
