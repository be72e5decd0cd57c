/*
 * Exercises the user dictionary store from normalising a pair through appending it to the log and
 * counting it in memory to loading it back, and compares the view in memory with a fresh load from
 * disk. Faults come from a wrapper around a real directory that numbers the file operations, so
 * two sweeps can fail the steps of a recording one after another. Starting files are written
 * before the store over them is opened. The store owns the wrapper, so the raw pointer a test
 * keeps for steering it is good only while that store lives.
 */
#include "service/dictionary/user_dictionary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/dictionary/user_dictionary_file_test_util.h"
#include "testing/dictionary/user_dictionary_pairs_test_util.h"

namespace TavioIME {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
// Returns pairs with uses more of one pair, working on its own copy. A pair not there yet starts
// from 0, and the sum stops at the 32-bit maximum as the store's counts do.
Pairs plus(Pairs pairs, const std::string& reading, const std::string& word,
           uint32_t uses = 1) {
  uint32_t& count = pairs[{reading, word}];
  count = add_saturating(count, uses);
  return pairs;
}

Pairs in_memory(const UserDictionaryStore& store) {
  return store.read([](const UserIndex& dictionary) {
    return to_pairs(dictionary.counts());
  });
}

// Injects faults into the file steps of a real directory. Every operation
// (reads included) is one numbered step, counted from arm(). In FailOnce
// mode step `at` fails and everything else works; in DieAfter mode step `at`
// fails and so does everything after it, as if the process had died there.
// A failing append first writes half of its bytes, the way a crash tears a
// write. Until arm() nothing fails.
class FaultyDirectory final : public UserDictionaryDirectory {
 public:
  enum class Mode { FailOnce, DieAfter };

  FaultyDirectory(const fs::path& path, Mode mode)
      : real_(open_user_dictionary_directory(path)), mode_(mode) {}

  // Makes the next operation step 0. The sweeps arm after the store is built, so that numbering
  // starts with the recording. The trigger flag is not cleared here; each run of a sweep makes a
  // new directory instead.
  void arm(int at) {
    steps_ = 0;
    at_ = at;
  }
  void disarm() { at_ = std::numeric_limits<int>::max(); }
  // False after a recording means that it ended before reaching the armed step; the sweeps take
  // this as the sign that every step has had its turn.
  bool triggered() const { return triggered_; }
  // Called at every flush before it runs (a slow disk).
  std::function<void()> on_flush;
  // Every successful step that changes a file: "append <name>",
  // "flush <name>", "rename <from> <to>", ...
  std::vector<std::string> trace;

  // Takes the next step number and tells whether that step fails. After arm(3), steps 0 to 2 work
  // and step 3 fails; step 4 works in FailOnce mode and fails in DieAfter mode.
  bool fail_step() {
    int step = steps_++;
    if (mode_ == Mode::DieAfter ? step >= at_ : step == at_) {
      triggered_ = true;
      return true;
    }
    return false;
  }

  const fs::path& path() const override { return real_->path(); }
  // A failing step is decided before the real directory is asked, so it leaves the files
  // untouched; the torn append below is the exception.
  bool create() override { return !fail_step() && real_->create(); }
  FileStatus read_all(std::string_view name, std::string* contents) override {
    return fail_step() ? FileStatus::Failed : real_->read_all(name, contents);
  }
  FileStatus file_size(std::string_view name, uint64_t* bytes) override {
    return fail_step() ? FileStatus::Failed : real_->file_size(name, bytes);
  }
  std::unique_ptr<UserDictionaryFile> open_append(
      std::string_view name) override {
    return wrap(name, fail_step() ? nullptr : real_->open_append(name));
  }
  std::unique_ptr<UserDictionaryFile> open_truncated(
      std::string_view name) override {
    return wrap(name, fail_step() ? nullptr : real_->open_truncated(name));
  }
  bool remove(std::string_view name) override {
    // The note comes last in the chain, so the trace holds only changes that really happened.
    return !fail_step() && real_->remove(name) &&
           note("remove " + std::string(name));
  }
  bool rename(std::string_view from, std::string_view to) override {
    return !fail_step() && real_->rename(from, to) &&
           note("rename " + std::string(from) + " " + std::string(to));
  }

 private:
  bool note(std::string step) {
    trace.push_back(std::move(step));
    return true;
  }

  class File final : public UserDictionaryFile {
   public:
    // Keeps a plain pointer to the directory for its step counter and trace, so the file must not
    // outlive it.
    File(FaultyDirectory* owner, std::string_view name,
         std::unique_ptr<UserDictionaryFile> real)
        : owner_(owner), name_(name), real_(std::move(real)) {}
    bool size(uint64_t* bytes) override {
      return !owner_->fail_step() && real_->size(bytes);
    }
    bool read_byte(uint64_t offset, char* byte) override {
      return !owner_->fail_step() && real_->read_byte(offset, byte);
    }
    bool append(std::string_view data) override {
      // Of a 19-byte append the first 9 bytes land. How that half write went does not matter,
      // since the caller is told of a failure either way.
      if (owner_->fail_step()) {
        (void)real_->append(data.substr(0, data.size() / 2));
        return false;
      }
      return real_->append(data) && owner_->note("append " + name_);
    }
    bool flush() override {
      // Runs even for a flush that is about to fail, and may block, which is how one test holds a
      // recording in the middle of its disk work.
      if (owner_->on_flush) owner_->on_flush();
      return !owner_->fail_step() && real_->flush() &&
             owner_->note("flush " + name_);
    }
    bool truncate(uint64_t bytes) override {
      return !owner_->fail_step() && real_->truncate(bytes) &&
             owner_->note("truncate " + name_);
    }

   private:
    FaultyDirectory* owner_;
    std::string name_;
    std::unique_ptr<UserDictionaryFile> real_;
  };

  std::unique_ptr<UserDictionaryFile> wrap(
      std::string_view name, std::unique_ptr<UserDictionaryFile> file) {
    if (!file) return nullptr;
    return std::make_unique<File>(this, name, std::move(file));
  }

  std::unique_ptr<UserDictionaryDirectory> real_;
  Mode mode_;
  int at_ = std::numeric_limits<int>::max();
  int steps_ = 0;
  bool triggered_ = false;
};

class UserDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = make_test_directory("store"); }
  void TearDown() override { remove_test_directory(directory_); }

  fs::path log_path() const { return directory_ / kUserDictionaryLogName; }
  fs::path backup_path() const {
    return directory_ / kUserDictionaryBackupName;
  }
  fs::path next_path() const { return directory_ / kUserDictionaryNextName; }

  std::unique_ptr<UserDictionaryStore> open_store(
      uint64_t threshold = kUserDictionaryCompactionThreshold) const {
    return std::make_unique<UserDictionaryStore>(
        open_user_dictionary_directory(directory_), threshold);
  }
  // Loads the files afresh, past any open store, so it shows what a restart would find. The loader
  // falls back to the .bak when the log is missing, which the crash tests rely on.
  Pairs on_disk() const {
    return to_pairs(load_user_dictionary(log_path()).counts);
  }

  // Starts over with an empty directory.
  void reset_directory() {
    remove_test_directory(directory_);
    fs::create_directories(directory_);
  }

  fs::path directory_;
};

// The inputs stand word first, as record takes them, but expected holds the reading first, as the
// log does. No value means that the pair must be refused.
struct NormaliseCase {
  const char* word;
  const char* reading;
  std::optional<std::pair<std::string, std::string>> expected;  // reading, word
};

TEST_F(UserDictionaryTest, NormalisesPairsTheWayTheyAreLookedUp) {
  std::string long_reading, long_reading_cut, long_word, long_word_cut;
  // Each あ is three bytes, so 256 bytes would hold only 85 of them: the expected cut shows that
  // the limit counts characters.
  for (int i = 0; i < 300; ++i) long_reading += "あ";
  for (int i = 0; i < 256; ++i) long_reading_cut += "あ";
  // Once the TABs are gone the word is 255 字, a space and x, 257 characters. The cut to 256 leaves
  // the space at the end, and trimming after the cut removes it, so 255 remain.
  for (int i = 0; i < 255; ++i) long_word += "字";
  long_word_cut = long_word;
  long_word = "\t\t" + long_word + " x";  // TABs go first, then the 256 cut
  using P = std::pair<std::string, std::string>;
  // The first six rows share one expected pair: hiragana, katakana and romaji readings have to
  // meet under one key, or one word's uses would be split over several counts.
  const NormaliseCase cases[] = {
      {"漢字", "かんじ", P{"かんじ", "漢字"}},
      {"漢\t字\r\n", "かん\tじ", P{"かんじ", "漢字"}},
      {" 漢字　", "\u3000かんじ ", P{"かんじ", "漢字"}},
      {"漢字", "カンジ", P{"かんじ", "漢字"}},
      {"漢字", "kanji", P{"かんじ", "漢字"}},
      {"漢字", "KANJI", P{"かんじ", "漢字"}},
      {"カード", "ka-do", P{"かーど", "カード"}},
      {"abc1", "abc1", P{"abc1", "abc1"}},
      {"ヴ", "ヴ", P{"ゔ", "ヴ"}},
      {"(^_^)", "vkao", P{"vかお", "(^_^)"}},
      {"(^_^)", "vkaomoji", P{"vかお", "(^_^)"}},
      {"😀", "vemoji", P{"ゔぇもじ", "😀"}},
      {"😀", "vmoji", P{"ゔぇもじ", "😀"}},
      {"※", "vkigou", P{"vきごう", "※"}},
      {"※", "vcode", P{"vきごう", "※"}},
      {"※", " vcode", P{"vcおで", "※"}},  // aliases match only as received
      {"x", long_reading.c_str(), P{long_reading_cut, "x"}},
      {long_word.c_str(), "じ", P{"じ", long_word_cut}},
      {"漢字", "", std::nullopt},
      {"漢字", " \u3000\t", std::nullopt},
      {"", "かんじ", std::nullopt},
      {"\t\r\n ", "かんじ", std::nullopt},
  };
  for (const NormaliseCase& c : cases) {
    std::optional<NormalisedUserWord> pair =
        normalise_user_word(c.word, c.reading);
    if (!c.expected) {
      EXPECT_FALSE(pair) << c.word << " / " << c.reading;
      continue;
    }
    ASSERT_TRUE(pair) << c.word << " / " << c.reading;
    EXPECT_EQ(pair->reading, c.expected->first) << c.reading;
    EXPECT_EQ(pair->word, c.expected->second) << c.word;
  }
}

TEST_F(UserDictionaryTest, EachUseAppendsARecordAndRaisesTheScore) {
  auto store = open_store();
  EXPECT_TRUE(store->lookup("かんじ").empty());
  ASSERT_TRUE(store->record("漢字", "kanji"));
  ASSERT_TRUE(store->record("漢字", "カンジ"));
  ASSERT_TRUE(store->record("感じ", "かんじ"));
  EXPECT_EQ(read_file(log_path()),
            "かんじ\t漢字\t1\nかんじ\t漢字\t1\nかんじ\t感じ\t1\n");
  // A score is 30000 plus 200 for each use: two uses of 漢字 give 30400 and put it before 感じ with
  // 30200.
  EXPECT_THAT(store->lookup("かんじ"),
              ElementsAre(DictionaryEntry{"漢字", 30400, MatchKind::Exact,
                                          EntryCategory::UserWord},
                          DictionaryEntry{"感じ", 30200, MatchKind::Exact,
                                          EntryCategory::UserWord}));
  EXPECT_EQ(store->count("かんじ", "漢字"), 2u);
  // The index follows at once, and a restart sees the same dictionary.
  std::vector<std::string> words;
  for (const DictionaryEntry& hit : store->search("かん", false)) {
    EXPECT_EQ(hit.match_kind, MatchKind::Prefix);
    EXPECT_EQ(hit.category, EntryCategory::UserWord);
    words.push_back(hit.word);
  }
  EXPECT_THAT(words, ::testing::UnorderedElementsAre("漢字", "感じ"));
  EXPECT_EQ(in_memory(*open_store()), in_memory(*store));
}

TEST_F(UserDictionaryTest, RefusedPairsWriteNothing) {
  auto store = open_store();
  EXPECT_FALSE(store->record("", "かんじ"));
  EXPECT_FALSE(store->record("漢字", ""));
  EXPECT_FALSE(store->record("漢字", " \u3000"));
  EXPECT_FALSE(store->record("\t", "かんじ"));
  EXPECT_FALSE(fs::exists(log_path()));
  EXPECT_TRUE(in_memory(*store).empty());
}

TEST_F(UserDictionaryTest, ScoresAndCountsSaturate) {
  EXPECT_EQ(user_word_score(1), 30200u);
  EXPECT_EQ(user_word_score(2), 30400u);
  // 30000 + 200 x 21474686 is 4294967200, the last sum that fits in 32 bits; one more use would
  // give 4294967400 and is held at 4294967295.
  EXPECT_EQ(user_word_score(21474686), 4294967200u);
  EXPECT_EQ(user_word_score(21474687), 4294967295u);
  EXPECT_EQ(user_word_score(4294967295u), 4294967295u);

  // A count already at the maximum must stay there. A wrapped sum would be 0, and the most used
  // word would fall behind all others.
  write_file(log_path(), "かんじ\t漢字\t4294967295\n");
  auto store = open_store();
  ASSERT_TRUE(store->record("漢字", "かんじ"));
  EXPECT_EQ(store->count("かんじ", "漢字"), 4294967295u);
  EXPECT_EQ(store->lookup("かんじ")[0].score, 4294967295u);
  EXPECT_EQ(on_disk(), (Pairs{{{"かんじ", "漢字"}, 4294967295u}}));
}

TEST_F(UserDictionaryTest, UnfinishedLastLineIsSkippedAndClosedOff) {
  write_file(log_path(), "はし\t橋\t1\nはし\t箸");
  auto store = open_store();
  EXPECT_EQ(in_memory(*store), (Pairs{{{"はし", "橋"}, 1}}));
  ASSERT_TRUE(store->record("箸", "はし"));
  // The LF put before the new record turns the cut line into a line of two fields, which the
  // loader skips; without it the new record would run on from the cut text and be lost too.
  EXPECT_EQ(read_file(log_path()), "はし\t橋\t1\nはし\t箸\nはし\t箸\t1\n");
  EXPECT_EQ(on_disk(), (Pairs{{{"はし", "橋"}, 1}, {{"はし", "箸"}, 1}}));
}

// Whatever byte a crash stopped the log at, the dictionary loads, keeps
// every complete record, and the next use is recorded after it intact.
TEST_F(UserDictionaryTest, LogCutAtEveryByteLoadsAndTakesTheNextUse) {
  const std::string log =
      "かんじ\t漢字\t1\n"
      "かんじ\t感じ\t12\n"
      "がっこう\t学校\t1\r\n"
      "vかお\t(^_^)\t1\n"
      "かんじ\t漢字\t1\n";
  for (size_t cut = 0; cut <= log.size(); ++cut) {
    reset_directory();
    std::string prefix = log.substr(0, cut);
    write_file(log_path(), prefix);
    // Without any LF rfind returns npos, and npos + 1 wraps to 0, so nothing counts as complete.
    Pairs complete = replayed(prefix.substr(0, prefix.rfind('\n') + 1));
    auto store = open_store();
    ASSERT_EQ(in_memory(*store), complete) << "cut at byte " << cut;
    ASSERT_TRUE(store->record("新", "しん")) << "cut at byte " << cut;
    std::string closed = prefix.empty() || prefix.back() == '\n' ? "" : "\n";
    const std::string written = prefix + closed + "しん\t新\t1\n";
    ASSERT_EQ(read_file(log_path()), written);
    // A record cut just before its LF is whole once the LF closes it: that
    // use was made, only never acknowledged. Any other cut line stays
    // malformed.
    Pairs after = on_disk();
    ASSERT_EQ(after, replayed(written)) << "cut at byte " << cut;
    for (const auto& [pair, count] : plus(complete, "しん", "新")) {
      ASSERT_GE(after[pair], count) << "cut at byte " << cut;
    }
    // At most two pairs can be new: the one just recorded, and the one on the cut line if closing
    // it made it a record.
    ASSERT_LE(after.size(), complete.size() + 2);
  }
}

TEST_F(UserDictionaryTest, CompactionWritesOneSortedRecordPerPair) {
  // Twelve 13-byte records fit in 160 bytes; the 19 bytes of the next do
  // not.
  auto store = open_store(/*threshold=*/160);
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(store->record(i % 2 ? "橋" : "箸", "はし"));
  }
  EXPECT_EQ(fs::file_size(log_path()), 156u);
  ASSERT_TRUE(store->record("記者", "きしゃ"));
  // Recording compacts before it appends, so きしゃ stands last here, although the sorted part would
  // have it first.
  EXPECT_EQ(read_file(log_path()),
            "はし\t橋\t6\nはし\t箸\t6\nきしゃ\t記者\t1\n");
  EXPECT_FALSE(fs::exists(backup_path()));
  EXPECT_FALSE(fs::exists(next_path()));
  EXPECT_EQ(on_disk(), in_memory(*store));
}

struct CrashState {
  const char* name;
  std::optional<std::string> log, backup, next;
};

// The states a crash between two steps of a compaction can leave behind.
TEST_F(UserDictionaryTest, EveryStateACompactionCrashLeavesLoadsWhole) {
  const std::string full =
      "はし\t橋\t1\nかんじ\t漢字\t1\nはし\t橋\t1\nはし\t箸\t1\n";
  const std::string compacted = "かんじ\t漢字\t1\nはし\t橋\t2\nはし\t箸\t1\n";
  const Pairs expected = replayed(full);
  // The full and the compacted text replay to the same counts, so each state has to load as the
  // same dictionary. In the last one x/y exists in .next alone and would show up if a leftover
  // .next were loaded.
  const CrashState states[] = {
      {"while writing .next", full, std::nullopt, "かんじ\t漢"},
      {"after writing .next", full, std::nullopt, compacted},
      {"log moved to .bak", std::nullopt, full, compacted},
      {"log moved to .bak, no .next", std::nullopt, full, std::nullopt},
      {"new log in place, .bak not yet deleted", compacted, full, std::nullopt},
      {"stale .next of an earlier crash", full, std::nullopt, "x\ty\t9\n"},
  };
  for (const CrashState& state : states) {
    reset_directory();
    if (state.log) write_file(log_path(), *state.log);
    if (state.backup) write_file(backup_path(), *state.backup);
    if (state.next) write_file(next_path(), *state.next);

    auto store = open_store();
    EXPECT_EQ(in_memory(*store), expected) << state.name;
    ASSERT_TRUE(store->record("汽車", "きしゃ")) << state.name;
    EXPECT_TRUE(fs::exists(log_path())) << state.name;
    EXPECT_EQ(on_disk(), plus(expected, "きしゃ", "汽車")) << state.name;
    // With no log, the .bak has to become the log again before the append. A new log holding just
    // the new use would hide the .bak from the loader, which prefers the log.
    if (!state.log) {
      EXPECT_FALSE(fs::exists(backup_path())) << state.name << ": restored";
    }
    // The next compaction clears whatever is left over.
    auto compacting = open_store(/*threshold=*/1);
    ASSERT_TRUE(compacting->record("記者", "きしゃ")) << state.name;
    EXPECT_FALSE(fs::exists(backup_path())) << state.name;
    EXPECT_FALSE(fs::exists(next_path())) << state.name;
    EXPECT_EQ(on_disk(),
              plus(plus(expected, "きしゃ", "汽車"), "きしゃ", "記者"))
        << state.name;
  }
}

// Starting states for the fault sweeps: a plain log with an unfinished
// last line, and a log that only its .bak still holds.
struct StartState {
  const char* name;
  // Null for a file that is not there; each state has exactly one of the two.
  const char* log;
  const char* backup;
};
// The files are 55 and 45 bytes long, so adding a record passes the sweeps' threshold of 40 in
// both.
constexpr StartState kStartStates[] = {
    {"log", "はし\t橋\t1\nかんじ\t漢字\t1\nはし\t橋\t1\nはし\t箸", nullptr},
    {".bak only", nullptr, "はし\t橋\t1\nかんじ\t漢字\t1\nはし\t橋\t1\n"},
};

// The process dies after each file step of a compacting recording in turn.
// Whatever it left, the next start loads at least everything acknowledged
// before, and its first recording puts the files right.
TEST_F(UserDictionaryTest, DeathAfterAnyFileStepLosesNothing) {
  for (const StartState& start : kStartStates) {
    const Pairs before = replayed(start.log ? start.log : start.backup);
    int completed_at = -1;
    // Each turn moves the fault one step on, until a recording ends without meeting it. The 200
    // only bounds a sweep that does not get there; completed_at then stays -1 and the last check
    // fails.
    for (int at = 0; at < 200 && completed_at < 0; ++at) {
      reset_directory();
      if (start.log) write_file(log_path(), start.log);
      if (start.backup) write_file(backup_path(), start.backup);
      auto faulty = std::make_unique<FaultyDirectory>(
          directory_, FaultyDirectory::Mode::DieAfter);
      FaultyDirectory* faults = faulty.get();
      // 40 bytes: this recording has to compact first.
      UserDictionaryStore store(std::move(faulty), 40);
      ASSERT_EQ(in_memory(store), before) << start.name;
      faults->arm(at);
      bool recorded = store.record("汽車", "きしゃ");
      Pairs after = on_disk();
      // The recording ended before the armed step; steps 0 to at - 1 have each had their failing
      // run.
      if (!faults->triggered()) {
        ASSERT_TRUE(recorded);
        EXPECT_EQ(after, plus(before, "きしゃ", "汽車"));
        completed_at = at;
        break;
      }
      ASSERT_FALSE(recorded) << start.name << ", died at step " << at;
      // A use that was not acknowledged may still be there: when the death falls on the flush, the
      // record has already been appended in full and no later step can take it back.
      ASSERT_TRUE(after == before || after == plus(before, "きしゃ", "汽車"))
          << start.name << ", died at step " << at;

      auto restarted = open_store(40);
      ASSERT_EQ(in_memory(*restarted), after);
      // A freshly compacted log is 13 + 19 = 32 bytes and this record adds 19, so 51 bytes pass
      // the threshold of 40 even then. This recording therefore compacts too, which clears the
      // leftovers checked below.
      ASSERT_TRUE(restarted->record("記者", "きしゃ"))
          << start.name << ", died at step " << at;
      ASSERT_EQ(on_disk(), plus(after, "きしゃ", "記者"))
          << start.name << ", died at step " << at;
      EXPECT_FALSE(fs::exists(backup_path()));
      EXPECT_FALSE(fs::exists(next_path()));
    }
    // Compaction alone is more than ten steps: the sweep went through it.
    EXPECT_GT(completed_at, 10) << start.name;
  }
}

// One file step fails, each in turn. The recording reports it (or, for a
// step that does not matter, succeeds), memory and disk agree with what was
// reported, and the next recording works.
TEST_F(UserDictionaryTest, AnyFailedFileStepIsReportedAndChangesNothing) {
  for (const StartState& start : kStartStates) {
    const Pairs before = replayed(start.log ? start.log : start.backup);
    int completed_at = -1;
    for (int at = 0; at < 200 && completed_at < 0; ++at) {
      reset_directory();
      if (start.log) write_file(log_path(), start.log);
      if (start.backup) write_file(backup_path(), start.backup);
      auto faulty = std::make_unique<FaultyDirectory>(
          directory_, FaultyDirectory::Mode::FailOnce);
      FaultyDirectory* faults = faulty.get();
      UserDictionaryStore store(std::move(faulty), 40);
      faults->arm(at);
      bool recorded = store.record("汽車", "きしゃ");
      // A recording shorter than the armed step leaves the fault waiting, and the second recording
      // on this store could run into it.
      faults->disarm();
      if (!faults->triggered()) {
        ASSERT_TRUE(recorded);
        // No break here, unlike in the death sweep: the checks below hold for a recording without
        // a fault as well, and the loop condition ends the sweep.
        completed_at = at;
      }
      // The returned value alone decides what is expected. After a failed append or flush, bytes
      // that reached the log must not count as a use, in this store or in a fresh load.
      Pairs expected = recorded ? plus(before, "きしゃ", "汽車") : before;
      ASSERT_EQ(in_memory(store), expected)
          << start.name << ", step " << at << " failed";
      ASSERT_EQ(on_disk(), expected)
          << start.name << ", step " << at << " failed";
      ASSERT_TRUE(store.record("記者", "きしゃ"))
          << start.name << ", step " << at << " failed";
      ASSERT_EQ(on_disk(), plus(expected, "きしゃ", "記者"));
      ASSERT_EQ(in_memory(store), on_disk());
    }
    EXPECT_GT(completed_at, 10) << start.name;
  }
}

// The order that makes the acknowledgement true: a recording returns only
// after its append was flushed, and a compacted log replaces the old one
// only after it was flushed itself.
TEST_F(UserDictionaryTest, AcknowledgesOnlyWhatIsFlushed) {
  write_file(log_path(), "はし\t橋\t1\nはし\t橋\t1\nかんじ\t漢字\t1\n");
  auto faulty = std::make_unique<FaultyDirectory>(
      directory_, FaultyDirectory::Mode::FailOnce);
  FaultyDirectory* faults = faulty.get();
  UserDictionaryStore store(std::move(faulty), /*threshold=*/60);
  const std::string log = kUserDictionaryLogName;
  const std::string next = kUserDictionaryNextName;
  const std::string backup = kUserDictionaryBackupName;

  ASSERT_TRUE(store.record("汽車", "きしゃ"));  // 63 bytes: compacts first
  const std::vector<std::string>& trace = faults->trace;
  // Index of the first such step, or the length of the trace if there is none. As the append to
  // the log is known to be there, the chain of comparisons below also proves that each earlier
  // step happened.
  auto position = [&](const std::string& step) {
    return std::find(trace.begin(), trace.end(), step) - trace.begin();
  };
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[trace.size() - 2], "append " + log);
  EXPECT_EQ(trace.back(), "flush " + log);
  EXPECT_LT(position("append " + next), position("flush " + next));
  EXPECT_LT(position("flush " + next),
            position("rename " + log + " " + backup));
  EXPECT_LT(position("rename " + log + " " + backup),
            position("rename " + next + " " + log));
  EXPECT_LT(position("rename " + next + " " + log), position("append " + log));

  auto plain = std::make_unique<FaultyDirectory>(
      directory_, FaultyDirectory::Mode::FailOnce);
  FaultyDirectory* plain_faults = plain.get();
  UserDictionaryStore plain_store(std::move(plain));
  ASSERT_TRUE(plain_store.record("記者", "きしゃ"));
  EXPECT_THAT(plain_faults->trace,
              ElementsAre("append " + log, "flush " + log));
}

// Compaction rewrites the log from the log alone. Had it taken the .bak
// because the log could not be read, the log's newer uses would be gone.
TEST_F(UserDictionaryTest, UnreadableLogIsNeverCompactedFromTheBackup) {
  const std::string log = "はし\t橋\t1\nはし\t橋\t1\nかんじ\t漢字\t1\n";
  write_file(log_path(), log);
  write_file(backup_path(), "はし\t橋\t1\n");

  class UnreadableLog final : public UserDictionaryDirectory {
   public:
    explicit UnreadableLog(const fs::path& path)
        : real_(open_user_dictionary_directory(path)) {}
    const fs::path& path() const override { return real_->path(); }
    bool create() override { return real_->create(); }
    FileStatus read_all(std::string_view name, std::string* out) override {
      // Reading the contents fails while sizes are still answered, so the store can tell that 45
      // bytes and the new record pass 40 and that it has to compact.
      if (name == kUserDictionaryLogName) return FileStatus::Failed;
      return real_->read_all(name, out);
    }
    FileStatus file_size(std::string_view name, uint64_t* bytes) override {
      return real_->file_size(name, bytes);
    }
    std::unique_ptr<UserDictionaryFile> open_append(
        std::string_view n) override {
      return real_->open_append(n);
    }
    std::unique_ptr<UserDictionaryFile> open_truncated(
        std::string_view n) override {
      return real_->open_truncated(n);
    }
    bool remove(std::string_view n) override { return real_->remove(n); }
    bool rename(std::string_view a, std::string_view b) override {
      return real_->rename(a, b);
    }

   private:
    std::unique_ptr<UserDictionaryDirectory> real_;
  };

  UserDictionaryStore store(std::make_unique<UnreadableLog>(directory_), 40);
  // Loading falls back to the .bak, as it should...
  EXPECT_EQ(in_memory(store), (Pairs{{{"はし", "橋"}, 1}}));
  // ...but the compaction this recording needs must not.
  EXPECT_FALSE(store.record("汽車", "きしゃ"));
  EXPECT_EQ(read_file(log_path()), log);
}

// Makes a log of exactly `bytes` bytes of valid records, ending with LF or,
// when `closed` is false, with an unfinished line.
std::string log_of_size(size_t bytes, bool closed) {
  // For a large size, 6-byte records fill the log until 65 to 70 bytes are left, and one line with
  // a long word takes up the rest. Its other characters are 5 bytes when closed and 2 when not; a
  // size below that would make the subtraction wrap.
  std::string log;
  const std::string filler = "a\tb\t1\n";
  log.reserve(bytes);
  while (log.size() + filler.size() + 64 < bytes) log += filler;
  size_t left = bytes - log.size();
  if (closed) {
    log += "c\t" + std::string(left - 5, 'x') + "\t1\n";
  } else {
    log += "c\t" + std::string(left - 2, 'x');
  }
  return log;
}

TEST_F(UserDictionaryTest, CompactsOnlyWhenTheAppendWouldPassSixteenMebibytes) {
  // "よみ\t語\t1\n" is 13 bytes.
  const uint64_t record = user_dictionary_use_record_bytes("よみ", "語");
  ASSERT_EQ(record, 13u);
  struct Case {
    const char* name;
    uint64_t size_after;  // what the log would reach with the append
    bool closed;
    bool compacts;
  } cases[] = {
      {"reaches exactly 16 MiB", 16777216, true, false},
      {"one byte more", 16777217, true, true},
      {"exactly, with the closing LF", 16777216, false, false},
      {"one more, with the closing LF", 16777217, false, true},
  };
  for (const Case& c : cases) {
    reset_directory();
    // The closing LF counts towards the limit. For the 16777216 cases the log starts at 16777203
    // bytes when closed, and at 16777202 when an LF has to come first.
    uint64_t existing = c.size_after - record - (c.closed ? 0 : 1);
    std::string log = log_of_size(existing, c.closed);
    ASSERT_EQ(log.size(), existing);
    write_file(log_path(), log);
    Pairs expected = plus(replayed(log), "よみ", "語");

    auto store = open_store();
    ASSERT_TRUE(store->record("語", "よみ")) << c.name;
    uint64_t size = fs::file_size(log_path());
    if (c.compacts) {
      EXPECT_LT(size, 4096u) << c.name;
    } else {
      EXPECT_EQ(size, 16777216u) << c.name;
    }
    EXPECT_EQ(on_disk(), expected) << c.name;
    EXPECT_EQ(in_memory(*store), expected) << c.name;
  }
}

TEST_F(UserDictionaryTest, SixteenThreadsRecordingAndLookingUpEndExact) {
  // A small threshold makes compactions run among the appends.
  auto store = open_store(/*threshold=*/4096);
  // Without compaction the 800 records would take 15750 bytes, so the threshold is passed while
  // the threads run.
  constexpr int kThreads = 16;
  constexpr int kUses = 25;
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string own = "語" + std::to_string(t);
      uint32_t seen = 0;
      for (int i = 0; i < kUses; ++i) {
        if (!store->record(own, "よみ") ||
            !store->record("共有", "きょうゆう")) {
          wrong = true;
        }
        uint32_t now = store->count("よみ", own);
        // Just this thread records its own word, so right after use i the count is exactly i + 1,
        // even with a compaction in between.
        if (now < seen || now != static_cast<uint32_t>(i + 1)) wrong = true;
        seen = now;
        for (const DictionaryEntry& entry : store->lookup("よみ")) {
          if (entry.category != EntryCategory::UserWord) wrong = true;
        }
        if (store->search("よ", false).empty()) wrong = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(wrong);
  Pairs expected{{{"きょうゆう", "共有"}, kThreads * kUses}};
  for (int t = 0; t < kThreads; ++t) {
    expected[{"よみ", "語" + std::to_string(t)}] = kUses;
  }
  EXPECT_EQ(in_memory(*store), expected);
  EXPECT_EQ(on_disk(), expected);
}

// Lookups never wait for the disk: a recording holds only the log mutex
// while it writes and flushes.
TEST_F(UserDictionaryTest, LookupsProceedWhileARecordingWaitsForTheDisk) {
  auto faulty = std::make_unique<FaultyDirectory>(
      directory_, FaultyDirectory::Mode::FailOnce);
  FaultyDirectory* faults = faulty.get();
  UserDictionaryStore store(std::move(faulty));
  // Recorded before the hook is set, so it does not block, and the lookups have one word to find.
  ASSERT_TRUE(store.record("橋", "はし"));

  std::mutex mutex;
  std::condition_variable changed;
  bool flushing = false, release = false;
  // Reports that the flush was reached and then holds it until release is set. The wait gives the
  // mutex up, so the test can set the flag.
  faults->on_flush = [&] {
    std::unique_lock lock(mutex);
    flushing = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };
  std::thread recorder([&] { EXPECT_TRUE(store.record("箸", "はし")); });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return flushing; });
  }
  // The recording is inside its flush; these would wait for it if it held
  // the dictionary's lock.
  auto reader = std::async(std::launch::async, [&] {
    return std::make_pair(store.lookup("はし").size(),
                          store.search("は", false).size());
  });
  // The limit turns a blocked lookup into a failed test instead of a hang.
  bool answered =
      reader.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  recorder.join();
  // Checked only after the flush was released and the recorder joined: leaving the test with a
  // thread still joinable would end the whole process.
  ASSERT_TRUE(answered) << "a lookup waited for the disk";
  // One each: 箸 was still being flushed when the lookups ran, and a use is not shown before its
  // flush is done.
  EXPECT_EQ(reader.get(), std::make_pair(size_t{1}, size_t{1}));
  EXPECT_EQ(store.lookup("はし").size(), 2u);
}

TEST_F(UserDictionaryTest, LoadsFromAnyLogPathAndItsBackup) {
  fs::path custom = directory_ / "other.wal";
  write_file(directory_ / "other.wal.bak", "はし\t橋\t2\n");
  EXPECT_EQ(to_pairs(load_user_dictionary(custom).counts),
            (Pairs{{{"はし", "橋"}, 2}}));
  // Once the log exists the .bak is ignored, not merged, so 橋 and its 2 uses disappear from the
  // result.
  write_file(custom, "はし\t箸\t1\n");
  EXPECT_EQ(to_pairs(load_user_dictionary(custom).counts),
            (Pairs{{{"はし", "箸"}, 1}}));
  EXPECT_TRUE(load_user_dictionary(directory_ / "none.wal").counts.empty());
}

TEST_F(UserDictionaryTest, IndexHoldsOneEntryPerPair) {
  UserDictionary dictionary = user_dictionary_from_log(
      "はし\t橋\t1\nはし\t箸\t3\nはし\t橋\t1\nはしご\t梯子\t1\n");
  ASSERT_EQ(dictionary.index.records.size(), 2u);
  const IndexRecord& record = dictionary.index.records[0];
  EXPECT_EQ(record.reading, "はし");
  auto entries = dictionary.index.entries_of(record);
  ASSERT_EQ(entries.size(), 2u);
  // Ordered by score, not by the log: 箸 with 3 uses has 30600, 橋 with 1 + 1 has 30400.
  EXPECT_EQ(entries[0].word, "箸");
  EXPECT_EQ(entries[0].score, 30600u);
  EXPECT_EQ(entries[1].word, "橋");
  EXPECT_EQ(entries[1].score, 30400u);
  EXPECT_EQ(entries[0].category, EntryCategory::UserWord);
  EXPECT_EQ(dictionary.index.words.size(), 3u);
}

TEST(UserDictionaryProcessTest, ProcessWideDictionaryUsesTheTestDirectory) {
  // The process-wide dictionary is created once per process, so this is
  // the only test that touches it; it runs in its own directory.
  fs::path directory = make_test_directory("process");
  write_file(directory / kUserDictionaryLogName, "はし\t橋\t1\n");
#if defined(_WIN32)
  _putenv_s(kUserDictionaryDirVariable, directory.string().c_str());
#else
  setenv(kUserDictionaryDirVariable, directory.c_str(), 1);
#endif
  // Asserted before any word is recorded, so a wrong directory stops the test instead of writing
  // to the real dictionary of whoever runs it.
  ASSERT_EQ(default_user_dictionary_directory(), directory);
  EXPECT_EQ(lookup_user_reading("はし").size(), 1u);
  EXPECT_TRUE(record_user_word("箸", "hasi"));
  EXPECT_FALSE(record_user_word("", "hasi"));
  EXPECT_EQ(lookup_user_reading("はし").size(), 2u);
  EXPECT_FALSE(search_user_index("は", false).empty());
  EXPECT_EQ(&user_dictionary(), &user_dictionary());
  EXPECT_EQ(
      to_pairs(load_user_dictionary(directory / kUserDictionaryLogName).counts),
      (Pairs{{{"はし", "橋"}, 1}, {{"はし", "箸"}, 1}}));
  remove_test_directory(directory);
}

}  // namespace
}  // namespace TavioIME
