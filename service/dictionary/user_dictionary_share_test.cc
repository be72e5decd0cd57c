// Several user dictionaries over one directory, as a second service or
// tavio_convert next to the service would open it: each sees what the others
// recorded, compactions by one lose nothing another wrote, and every
// acknowledged use ends up in the log exactly once.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "service/dictionary/user_dictionary.h"
#include "testing/dictionary/user_dictionary_file_test_util.h"
#include "testing/dictionary/user_dictionary_pairs_test_util.h"

namespace TavioIME {
namespace {

namespace fs = std::filesystem;

Pairs view_of(const UserDictionaryStore& store) {
  return store.read([](const UserIndex& dictionary) {
    return to_pairs(dictionary.counts());
  });
}

class UserDictionaryShareTest : public ::testing::Test {
 protected:
  UserDictionaryShareTest() : directory_(make_test_directory("share")) {}
  ~UserDictionaryShareTest() override { remove_test_directory(directory_); }

  std::unique_ptr<UserDictionaryStore> open(
      uint64_t threshold = kUserDictionaryCompactionThreshold) {
    return std::make_unique<UserDictionaryStore>(
        open_user_dictionary_directory(directory_), threshold);
  }
  Pairs on_disk() const {
    return to_pairs(
        load_user_dictionary(directory_ / kUserDictionaryLogName).counts);
  }

  fs::path directory_;
};

TEST_F(UserDictionaryShareTest, EachStoreFoldsInWhatTheOtherRecorded) {
  auto service = open();
  auto tool = open();
  ASSERT_TRUE(tool->record("漢字", "かんじ"));
  // A lookup-time refresh finds the tool's word...
  EXPECT_EQ(service->count("かんじ", "漢字"), 0u);
  service->refresh();
  EXPECT_EQ(service->count("かんじ", "漢字"), 1u);
  // ...and a recording folds in everything before its own use.
  ASSERT_TRUE(tool->record("汽車", "きしゃ"));
  ASSERT_TRUE(tool->record("漢字", "かんじ"));
  ASSERT_TRUE(service->record("橋", "はし"));
  const Pairs all = {
      {{"かんじ", "漢字"}, 2}, {{"きしゃ", "汽車"}, 1}, {{"はし", "橋"}, 1}};
  EXPECT_EQ(view_of(*service), all);
  tool->refresh();
  EXPECT_EQ(view_of(*tool), all);
  EXPECT_EQ(on_disk(), all);
  // Nothing new: a refresh changes nothing.
  service->refresh();
  EXPECT_EQ(view_of(*service), all);
}

TEST_F(UserDictionaryShareTest, LookupsOfferWhatAnotherStoreLearned) {
  auto service = open();
  auto tool = open();
  EXPECT_TRUE(service->lookup("かんじ").empty());
  ASSERT_TRUE(tool->record("漢字", "かんじ"));
  // Lookups look again at most every refresh interval; a user types
  // slower than that.
  std::this_thread::sleep_for(kUserDictionaryRefreshInterval * 2);
  const std::vector<DictionaryEntry> entries = service->lookup("かんじ");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].word, "漢字");
  std::this_thread::sleep_for(kUserDictionaryRefreshInterval * 2);
  ASSERT_TRUE(tool->record("感じ", "かんじ"));
  std::this_thread::sleep_for(kUserDictionaryRefreshInterval * 2);
  EXPECT_EQ(service->search("かん", false).size(), 2u);
}

TEST_F(UserDictionaryShareTest, CompactionByOneStoreKeepsTheOthersRecords) {
  auto service = open();
  auto compacting = open(/*threshold=*/1);  // compacts before every append
  ASSERT_TRUE(service->record("漢字", "かんじ"));
  ASSERT_TRUE(compacting->record("橋", "はし"));
  ASSERT_TRUE(service->record("汽車", "きしゃ"));
  ASSERT_TRUE(compacting->record("漢字", "かんじ"));
  ASSERT_TRUE(service->record("橋", "はし"));
  const Pairs all = {
      {{"かんじ", "漢字"}, 2}, {{"きしゃ", "汽車"}, 1}, {{"はし", "橋"}, 2}};
  EXPECT_EQ(on_disk(), all);
  // The service's view went through a compaction it did not make: it
  // reloaded instead of counting the compacted records twice.
  EXPECT_EQ(view_of(*service), all);
  compacting->refresh();
  EXPECT_EQ(view_of(*compacting), all);
}

TEST_F(UserDictionaryShareTest, AnUnfinishedLineOfAnotherWriterIsClosedOff) {
  auto service = open();
  ASSERT_TRUE(service->record("漢字", "かんじ"));
  // Another process died in the middle of its record.
  {
    std::string log = read_file(directory_ / kUserDictionaryLogName);
    write_file(directory_ / kUserDictionaryLogName, log + "はし\t橋\t1");
  }
  service->refresh();
  EXPECT_EQ(view_of(*service), (Pairs{{{"かんじ", "漢字"}, 1}}));
  ASSERT_TRUE(service->record("汽車", "きしゃ"));
  // The LF the append put first completed the dead writer's record, so the
  // log now counts it, and so does memory.
  EXPECT_EQ(on_disk(), view_of(*service));
  EXPECT_EQ(on_disk(), (Pairs{{{"かんじ", "漢字"}, 1},
                              {{"きしゃ", "汽車"}, 1},
                              {{"はし", "橋"}, 1}}));
}

// Stores on their own threads stand for processes here (each has its own
// descriptor of the lock file, so they exclude each other like processes).
TEST_F(UserDictionaryShareTest,
       ConcurrentStoresCompactingEveryRoundLoseNothing) {
  constexpr int kStores = 4;
  constexpr int kUses = 30;
  const char* const kReadings[] = {"かんじ", "はし", "きしゃ"};
  const char* const kWords[] = {"漢字", "橋", "汽車", "感じ"};
  std::vector<std::unique_ptr<UserDictionaryStore>> stores;
  for (int i = 0; i < kStores; ++i) {
    // Every other store compacts before each of its appends.
    stores.push_back(open(i % 2 == 0 ? 1 : kUserDictionaryCompactionThreshold));
  }
  std::vector<Pairs> acknowledged(kStores);
  std::atomic<int> refusals{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kStores; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < kUses; ++n) {
        const char* reading = kReadings[(n + i) % 3];
        const char* word = kWords[(n * 3 + i) % 4];
        // A store that waited out the lock refuses the use, as it should;
        // a caller may try again. Retried here so that every use ends up
        // acknowledged and checked, however loaded the machine.
        for (int attempt = 0; attempt < 10; ++attempt) {
          if (stores[i]->record(word, reading)) {
            ++acknowledged[i][{reading, word}];
            break;
          }
          ++refusals;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Pairs expected;
  size_t total = 0;
  for (const Pairs& pairs : acknowledged) {
    for (const auto& [pair, count] : pairs) {
      expected[pair] += count;
      total += count;
    }
  }
  EXPECT_EQ(total, size_t{kStores * kUses})
      << "a recording was refused ten times";
  if (refusals > 0)
    std::printf("%d refusals, each tried again\n", refusals.load());
  EXPECT_EQ(on_disk(), expected);
  for (auto& store : stores) {
    store->refresh();
    EXPECT_EQ(view_of(*store), expected);
  }
}

}  // namespace
}  // namespace TavioIME
