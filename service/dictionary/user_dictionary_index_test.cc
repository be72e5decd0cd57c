#include "service/dictionary/user_dictionary_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "service/dictionary/lookup.h"
#include "service/dictionary/merged_index.h"
#include "service/dictionary/user_dictionary.h"
#include "service/romaji/text_fold.h"
#include "testing/dictionary/user_dictionary_file_test_util.h"
#include "testing/dictionary/user_dictionary_pairs_test_util.h"

namespace TavioIME {
namespace {

// Entries as readable lines, so that a mismatch shows what differs.
std::vector<std::string> lines_of(const std::vector<DictionaryEntry>& entries) {
  std::vector<std::string> lines;
  for (const DictionaryEntry& e : entries) {
    lines.push_back(e.word + " " + std::to_string(e.score) + " " +
                    std::to_string(static_cast<int>(e.match_kind)) + " " +
                    std::to_string(static_cast<int>(e.category)));
  }
  return lines;
}

std::vector<DictionaryEntry> copies(std::span<const EntryView> views) {
  std::vector<DictionaryEntry> out;
  for (const EntryView& e : views) out.push_back(e.to_entry());
  return out;
}

// The texts a posting list names, in list order.
template <typename TextOf>
std::vector<std::string> texts_of(std::span<const uint32_t> positions,
                                  TextOf text_of) {
  std::vector<std::string> texts;
  for (uint32_t p : positions) texts.push_back(std::string(text_of(p)));
  return texts;
}

// Every posting list of `live` names the same readings (or words) in the
// same order as the list of the rebuilt index under that key, and no list
// exists in one and not the other.
template <typename Key, typename LiveText, typename BuiltText>
void expect_same_lists(const char* what, const UserPostings<Key>& live,
                       const PostingMap<Key>& built, LiveText live_text,
                       BuiltText built_text) {
  size_t live_lists = 0;
  live.for_each([&](Key key, std::span<const uint32_t> positions) {
    if (positions.empty()) return;
    ++live_lists;
    EXPECT_EQ(texts_of(positions, live_text),
              texts_of(built.find(key), built_text))
        << what << " list of key " << static_cast<uint64_t>(key);
  });
  EXPECT_EQ(live_lists, built.size()) << what << " lists";
}

// A query set that reaches every list: every character and pair of
// characters of the dictionary's readings and words, some longer prefixes,
// and texts that are in no reading.
std::vector<std::string> queries_of(const UserCounts& counts) {
  std::set<std::string> queries = {"ー", "ん", "漢", "x", "かx", "あー"};
  auto add_pieces = [&queries](std::string_view text) {
    std::vector<size_t> starts;
    for (size_t pos = 0; pos < text.size();) {
      starts.push_back(pos);
      next_char(text, &pos);
    }
    starts.push_back(text.size());
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
      for (size_t len = 1; len <= 3 && i + len < starts.size(); ++len) {
        queries.insert(
            std::string(text.substr(starts[i], starts[i + len] - starts[i])));
      }
    }
  };
  size_t whole = 0;
  for (const auto& [reading, words] : counts) {
    add_pieces(reading);
    // An equal reading is never a hit; a few whole readings show it.
    if (whole++ < 64) queries.insert(reading);
    for (const auto& [word, count] : words) add_pieces(word);
  }
  return {queries.begin(), queries.end()};
}

// What a full rebuild from the same counts gives: the reference.
void expect_same_as_rebuild(const UserIndex& live, const std::string& at) {
  SCOPED_TRACE(at);
  const UserCounts& counts = live.counts();
  const MergedIndex built = build_user_index(counts);
  const UserIndex::View view = live.view();

  // Exact lookups, of every reading and of some absent ones. (An empty
  // word, which no recording or log line can file, has no entry.)
  for (const auto& [reading, words] : counts) {
    std::vector<DictionaryEntry> expected = user_entries(words);
    std::erase_if(expected,
                  [](const DictionaryEntry& e) { return e.word.empty(); });
    ASSERT_EQ(lines_of(copies(live.entries(reading))), lines_of(expected))
        << "lookup of " << reading;
  }
  EXPECT_TRUE(live.entries("ないよみ").empty());
  EXPECT_TRUE(live.entries("").empty());

  // The index itself: records and words, and all four kinds of list.
  ASSERT_EQ(view.record_count(), built.record_count());
  ASSERT_EQ(view.word_count(), built.word_count());
  auto live_reading = [&view](uint32_t i) { return view.record_reading(i); };
  auto built_reading = [&built](uint32_t i) { return built.record_reading(i); };
  expect_same_lists("first char", view.by_first_char, built.by_first_char,
                    live_reading, built_reading);
  expect_same_lists("char", view.by_char, built.by_char, live_reading,
                    built_reading);
  expect_same_lists("bigram", view.by_bigram, built.by_bigram, live_reading,
                    built_reading);
  auto live_word = [&view](uint32_t j) {
    const EntryView w = view.word(j);
    return std::string(w.word) + " " + std::to_string(w.score);
  };
  auto built_word = [&built](uint32_t j) {
    const EntryView w = built.word(j);
    return std::string(w.word) + " " + std::to_string(w.score);
  };
  expect_same_lists("word char", view.words_by_char, built.words_by_char,
                    live_word, built_word);

  // And what searches give, in both modes.
  for (const std::string& query : queries_of(counts)) {
    for (bool reading_only : {false, true}) {
      ASSERT_EQ(lines_of(live.search(query, reading_only)),
                lines_of(search_index(built, query, reading_only)))
          << "search of " << query << (reading_only ? " by reading" : "");
    }
  }
}

std::string text_over(std::mt19937& random, std::u32string_view alphabet,
                      int min_chars, int max_chars) {
  std::string text;
  const int chars = min_chars + random() % (max_chars - min_chars + 1);
  for (int i = 0; i < chars; ++i) {
    append_char(alphabet[random() % alphabet.size()], &text);
  }
  return text;
}

// How a run of uses is drawn.
struct Scenario {
  const char* name;
  std::u32string_view reading_alphabet;
  int reading_min, reading_max;
  std::u32string_view word_alphabet;
  int word_min, word_max;
  int uses;         // uses recorded in all
  int repeat_in;    // 1 in repeat_in uses is another use of a known pair
  int check_every;  // compare with a rebuild after this many uses
  uint32_t max_uses_at_once;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

class UserIndexScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(UserIndexScenarioTest, EveryStepEqualsARebuild) {
  const Scenario& s = GetParam();
  std::mt19937 random(20240611);
  std::vector<std::pair<std::string, std::string>> known;
  UserIndex live;
  for (int i = 1; i <= s.uses; ++i) {
    std::pair<std::string, std::string> pair;
    if (!known.empty() && random() % s.repeat_in == 0) {
      pair = known[random() % known.size()];
    } else {
      pair = {
          text_over(random, s.reading_alphabet, s.reading_min, s.reading_max),
          text_over(random, s.word_alphabet, s.word_min, s.word_max)};
      known.push_back(pair);
    }
    const uint32_t uses = 1 + random() % s.max_uses_at_once;
    live.add_uses(pair.first, pair.second, uses);
    if (i <= 40 || i % s.check_every == 0 || i == s.uses) {
      expect_same_as_rebuild(
          live, std::string(s.name) + " after use " + std::to_string(i));
      if (HasFatalFailure()) return;
    }
  }
  // An index built at once from the same counts is the same index again,
  // and it goes on the same way.
  UserIndex bulk{UserCounts(live.counts())};
  expect_same_as_rebuild(bulk, std::string(s.name) + " built at once");
  for (int i = 0; i < 50 && !known.empty(); ++i) {
    const auto& pair = known[random() % known.size()];
    bulk.add_uses(pair.first, pair.second, 1 + random() % 3);
  }
  expect_same_as_rebuild(bulk, std::string(s.name) + " built, then used");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UserIndexScenarioTest,
    ::testing::Values(
        // Mostly new pairs of varied readings and words.
        Scenario{"new pairs",
                 U"あいうえおかきくけこさしすせそたちつてとなにぬ"
                 U"ねのんーゃゅょっ",
                 1, 6, U"一二三四五六七八九十百千万円年月日本人大小中", 1, 4,
                 600, 10, 50, 1},
        // Few pairs used again and again: entries and lists reorder.
        Scenario{"repeats", U"かきくけこ", 1, 3, U"漢字感じ幹事", 1, 2, 1500, 2,
                 60, 3},
        // Many words under few readings (homophones), and one word under
        // many readings: a word's best score over its readings.
        Scenario{"shared readings", U"はしあ", 1, 2, U"橋箸端嘴", 1, 3, 800, 3,
                 40, 2},
        // Readings over three kana: thousands share each character and
        // pair, so lists are cut at kMaxPostings and readings rise into
        // them from beyond the cut.
        Scenario{"shared prefixes past the cap", U"かなた", 1, 8, U"日月火", 1,
                 8, 6000, 3, 500, 4},
        // Counts near the top: scores saturate and ties decide.
        Scenario{"saturating counts", U"あかさ", 1, 3, U"一二", 1, 2, 300, 2,
                 30, 0x7FFFFFFFu}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
      std::string name;
      for (const char* c = info.param.name; *c; ++c) {
        if (*c != ' ') name += *c;
      }
      return name;
    });

// Edge cases on a hand-made dictionary.
TEST(UserIndexTest, AReadingBeyondTheCapRisesIntoItsLists) {
  UserIndex live;
  // 1200 readings beginning with か, all used once: equal scores, so the
  // lists keep the 1024 first in byte order.
  std::vector<std::string> readings;
  constexpr std::u32string_view kKana =
      U"あいうえおかきくけこさしすせそたちつてと";
  for (char32_t a : kKana) {
    for (char32_t b : kKana) {
      for (char32_t c : std::u32string_view(U"あいう")) {
        std::string reading = "か";
        append_char(a, &reading);
        append_char(b, &reading);
        append_char(c, &reading);
        readings.push_back(reading);
      }
    }
  }
  ASSERT_GT(readings.size(), size_t{kMaxPostings});
  for (const std::string& r : readings) live.add_uses(r, "語", 1);
  const std::string last = *std::max_element(readings.begin(), readings.end());
  EXPECT_EQ(live.view().by_first_char.find(U'か').size(), kMaxPostings);
  expect_same_as_rebuild(live, "all once");
  // The last reading in byte order was cut off; one more use puts it first.
  live.add_uses(last, "語", 1);
  const auto list = live.view().by_first_char.find(U'か');
  ASSERT_EQ(list.size(), kMaxPostings);
  EXPECT_EQ(live.view().record_reading(list[0]), last);
  expect_same_as_rebuild(live, "last one used again");
  // A new word that outranks everything enters at the top.
  live.add_uses("かあ", "新語", 5);
  EXPECT_EQ(
      live.view().record_reading(live.view().by_first_char.find(U'か')[0]),
      "かあ");
  expect_same_as_rebuild(live, "new best");
}

TEST(UserIndexTest, EntriesOfAReadingStayInScoreThenByteOrder) {
  UserIndex live;
  live.add_uses("はし", "箸", 1);
  live.add_uses("はし", "橋", 1);
  live.add_uses("はし", "端", 2);
  // 端 leads on count; 橋 and 箸 tie and go in byte order.
  EXPECT_EQ(
      lines_of(copies(live.entries("はし"))),
      lines_of({{"端", 30400, MatchKind::Exact, EntryCategory::UserWord},
                {"橋", 30200, MatchKind::Exact, EntryCategory::UserWord},
                {"箸", 30200, MatchKind::Exact, EntryCategory::UserWord}}));
  live.add_uses("はし", "箸", 2);
  EXPECT_EQ(live.entries("はし")[0].word, "箸");
  EXPECT_EQ(live.count("はし", "箸"), 3u);
  EXPECT_EQ(live.count("はし", "嘴"), 0u);
  EXPECT_EQ(live.count("はしる", "箸"), 0u);
  expect_same_as_rebuild(live, "homophones");
}

TEST(UserIndexTest, CountsSaturateAndUsesOfZeroChangeNothing) {
  UserIndex live;
  live.add_uses("かんじ", "漢字", kMaxUseCount - 1);
  live.add_uses("かんじ", "漢字", 5);
  EXPECT_EQ(live.count("かんじ", "漢字"), kMaxUseCount);
  EXPECT_EQ(live.entries("かんじ")[0].score, kMaxUseCount);
  live.add_uses("かんじ", "感じ", 0);
  EXPECT_EQ(live.count("かんじ", "感じ"), 0u);
  EXPECT_EQ(live.entries("かんじ").size(), 1u);
  expect_same_as_rebuild(live, "saturated");
}

// A store never files an empty text, but counts from elsewhere may hold
// one: an empty word has no entry, as in a built index, and a reading with
// only that word has no record.
TEST(UserIndexTest, EmptyWordsAreCountedButNotIndexed) {
  UserIndex live;
  live.add_uses("から", "", 3);
  EXPECT_EQ(live.count("から", ""), 3u);
  EXPECT_TRUE(live.entries("から").empty());
  expect_same_as_rebuild(live, "only an empty word");
  live.add_uses("から", "空", 1);
  EXPECT_EQ(live.entries("から").size(), 1u);
  expect_same_as_rebuild(live, "and a word");
  UserIndex bulk{UserCounts(live.counts())};
  expect_same_as_rebuild(bulk, "built at once");
}

TEST(UserIndexTest, MovedIndexesKeepTheirTexts) {
  UserIndex live;
  for (int i = 0; i < 200; ++i) {
    live.add_uses("よみ" + std::to_string(i % 17), "語" + std::to_string(i), 1);
  }
  UserIndex moved = std::move(live);
  expect_same_as_rebuild(moved, "moved");
  UserIndex other;
  other.add_uses("ほか", "他", 1);
  std::swap(moved, other);
  expect_same_as_rebuild(other, "swapped");
  expect_same_as_rebuild(moved, "swapped back");
}

// A store brings its index up to date in three ways: in place for its own
// recordings and for a few records another process added, with a new index
// for many records at once, and with a new index when another process
// compacted the log. Whichever way, what it answers equals a rebuild from
// the log.
class UserDictionaryStoreIndexTest : public ::testing::Test {
 protected:
  UserDictionaryStoreIndexTest()
      : directory_(make_test_directory("store_index")) {}
  ~UserDictionaryStoreIndexTest() override {
    remove_test_directory(directory_);
  }

  std::unique_ptr<UserDictionaryStore> open(uint64_t threshold) {
    return std::make_unique<UserDictionaryStore>(
        open_user_dictionary_directory(directory_), threshold);
  }

  void expect_answers_from_log(const UserDictionaryStore& store,
                               const std::string& at) {
    SCOPED_TRACE(at);
    const UserCounts on_disk =
        load_user_dictionary(directory_ / kUserDictionaryLogName).counts;
    store.read([&](const UserIndex& live) {
      EXPECT_EQ(to_pairs(live.counts()), to_pairs(on_disk));
      expect_same_as_rebuild(live, at);
    });
    // And through the store's own calls, as the engine makes them.
    const MergedIndex built = build_user_index(on_disk);
    for (std::string_view query : {"か", "かき", "こ", "漢", "字"}) {
      EXPECT_EQ(lines_of(store.search(query, false)),
                lines_of(search_index(built, query, false)))
          << query;
    }
    for (const auto& [reading, words] : on_disk) {
      EXPECT_EQ(lines_of(store.lookup(reading)), lines_of(user_entries(words)))
          << reading;
    }
  }

  std::filesystem::path directory_;
};

TEST_F(UserDictionaryStoreIndexTest, AnswersEqualARebuildOfTheLog) {
  // The tool's small threshold makes it compact the log now and then.
  constexpr uint64_t kToolThreshold = 8192;
  auto service = open(kUserDictionaryCompactionThreshold);
  auto tool = open(kToolThreshold);
  std::mt19937 random(7);
  std::vector<std::pair<std::string, std::string>> pool;
  for (int i = 0; i < 300; ++i) {
    pool.emplace_back(text_over(random, U"かきくけこ", 1, 3),
                      text_over(random, U"漢字感", 1, 2));
  }
  auto any = [&]() -> const std::pair<std::string, std::string>& {
    return pool[random() % pool.size()];
  };
  uint64_t generation_before = 0;
  int compactions_seen = 0;
  for (int step = 0; step < 36; ++step) {
    std::string what;
    switch (step % 4) {
      case 0:
      case 1: {
        // The service's own recordings, each in place.
        for (int i = 0; i < 3; ++i) {
          const auto& [reading, word] = any();
          ASSERT_TRUE(service->record(word, reading));
        }
        what = "own recordings";
        break;
      }
      case 2: {
        // A few records of the tool, folded in place.
        for (int i = 0; i < 1 + static_cast<int>(random() % 5); ++i) {
          const auto& [reading, word] = any();
          ASSERT_TRUE(tool->record(word, reading));
        }
        service->refresh();
        what = "a few of the tool's";
        break;
      }
      default: {
        // Many at once: folded into a new index.
        for (int i = 0; i < 160; ++i) {
          const auto& [reading, word] = any();
          ASSERT_TRUE(tool->record(word, reading));
        }
        service->refresh();
        what = "many of the tool's";
        break;
      }
    }
    uint64_t generation = 0;
    ASSERT_TRUE(open_user_dictionary_directory(directory_)
                    ->read_generation(&generation));
    if (generation != generation_before) ++compactions_seen;
    generation_before = generation;
    expect_answers_from_log(*service,
                            "step " + std::to_string(step) + ", " + what);
    if (HasFatalFailure()) return;
  }
  // The tool did compact in between, so the replacing path ran too.
  EXPECT_GT(compactions_seen, 0);
}

// Readers run while recordings move entries and posting lists in place:
// every answer is a whole state of the dictionary (sorted, counts that never
// go back), and the end state equals a rebuild.
TEST_F(UserDictionaryStoreIndexTest, ReadersSeeWholeStatesDuringUpdates) {
  auto store = open(kUserDictionaryCompactionThreshold);
  constexpr int kReaders = 4;
  constexpr int kUses = 240;
  std::atomic<bool> done{false};
  std::atomic<bool> wrong{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      uint32_t last_best = 0;
      while (!done) {
        const std::vector<DictionaryEntry> entries = store->lookup("かき");
        for (size_t i = 1; i < entries.size(); ++i) {
          const DictionaryEntry& a = entries[i - 1];
          const DictionaryEntry& b = entries[i];
          if (a.score < b.score || (a.score == b.score && !(a.word < b.word))) {
            wrong = true;
          }
        }
        if (!entries.empty()) {
          if (entries[0].score < last_best) wrong = true;
          last_best = entries[0].score;
        }
        const std::vector<DictionaryEntry> hits = store->search("か", false);
        for (const DictionaryEntry& hit : hits) {
          if (hit.category != EntryCategory::UserWord || hit.word.empty()) {
            wrong = true;
          }
        }
      }
    });
  }
  std::mt19937 random(3);
  for (int i = 0; i < kUses; ++i) {
    // New readings under か and more uses of the words of かき, so that
    // lists and entries keep moving.
    if (i % 2 == 0) {
      ASSERT_TRUE(store->record("語" + std::to_string(i),
                                "か" + text_over(random, U"かきくけこ", 1, 3)));
    } else {
      ASSERT_TRUE(store->record("柿" + std::to_string(random() % 6), "かき"));
    }
  }
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_FALSE(wrong);
  expect_answers_from_log(*store, "after the run");
}

}  // namespace
}  // namespace TavioIME
