// The log is read in bounded pieces: the pieces replay exactly like the
// whole text, the store never asks for a whole file, and a log far past the
// compaction threshold is kept as far as its records go and compacted at
// once.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "service/dictionary/user_dictionary.h"
#include "testing/dictionary/user_dictionary_file_test_util.h"
#include "testing/dictionary/user_dictionary_pairs_test_util.h"

namespace TavioIME {
namespace {

namespace fs = std::filesystem;

TEST(UserLogReplayTest, PiecesOfAnySizeReplayLikeTheWholeText) {
  // Among them are a CRLF ending, a count written +2, a line without fields, a count of 0 and a
  // sum past 32 bits.
  const std::string texts[] = {
      "",
      "かんじ\t漢字\t1\n",
      "かんじ\t漢字\t1\nかんじ\t漢字\t+2\r\nはし\t橋\t1\n",
      "a\tb\t1\nbad line\nc\td\t0\ne\tf\t4294967295\ne\tf\t1\n",
      "かんじ\t漢字\t1\nはし\t橋",  // unfinished last line
      "\n\n\t\t\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const Pairs whole = replayed(text);
    // Every size from one byte up, so cuts fall inside UTF-8 characters and between CR and LF, and
    // the last sizes feed the text in one piece.
    for (size_t piece = 1; piece <= text.size() + 1; ++piece) {
      UserCounts counts;
      UserLogReplay replay(&counts);
      for (size_t at = 0; at < text.size(); at += piece) {
        replay.feed(std::string_view(text).substr(at, piece));
      }
      ASSERT_EQ(to_pairs(counts), whole) << "pieces of " << piece;
      // Complete bytes end with the last LF and the tail is what follows. The text with the
      // unfinished last line has 19 complete bytes and a 10-byte tail.
      const size_t last_lf = text.rfind('\n');
      const size_t complete = last_lf == std::string::npos ? 0 : last_lf + 1;
      EXPECT_EQ(replay.complete_bytes(), complete);
      EXPECT_EQ(replay.total_bytes(), text.size());
      EXPECT_EQ(replay.tail(), text.substr(complete));
    }
  }
}

TEST(UserLogReplayTest, OverlongLineIsSkippedAndTheNextOneUsed) {
  // The word alone fills the limit, so with its reading and count the line is certainly over it.
  const std::string overlong =
      "かんじ\t" + std::string(kMaxUserLogLineBytes, 'x') + "\t1\n";
  const std::string text = "a\tb\t1\n" + overlong + "c\td\t1\n";
  // Small pieces can split the overlong line, and the last size delivers it together with its
  // neighbours; either way the record after it must count.
  for (size_t piece : {size_t{1000}, size_t{65536}, text.size()}) {
    UserCounts counts;
    UserLogReplay replay(&counts);
    for (size_t at = 0; at < text.size(); at += piece) {
      replay.feed(std::string_view(text).substr(at, piece));
    }
    EXPECT_TRUE(to_pairs(counts) == (Pairs{{{"a", "b"}, 1}, {{"c", "d"}, 1}}))
        << "pieces of " << piece;
  }
  // An overlong unfinished tail is not kept.
  UserCounts counts;
  UserLogReplay replay(&counts);
  // One byte over the limit and no LF yet. The empty tail() alone would not tell that bytes were
  // dropped; tail_kept() does.
  replay.feed("a\tb\t1\n" + std::string(kMaxUserLogLineBytes + 1, 'x'));
  EXPECT_FALSE(replay.tail_kept());
  EXPECT_EQ(replay.tail(), "");
}

// Forwards to the real directory and notes what is asked of it.
class WatchedDirectory final : public UserDictionaryDirectory {
 public:
  explicit WatchedDirectory(const fs::path& path)
      : real_(open_user_dictionary_directory(path)) {}
  const fs::path& path() const override { return real_->path(); }
  bool create() override { return real_->create(); }
  FileStatus read_all(std::string_view name, std::string* out) override {
    // Counts calls, not bytes; read_from is counted too, since like this one it hands over its
    // result as one string.
    ++*whole_reads_;
    return real_->read_all(name, out);
  }
  FileStatus read_from(std::string_view name, uint64_t offset,
                       std::string* out) override {
    ++*whole_reads_;
    return real_->read_from(name, offset, out);
  }
  FileStatus read_pieces(
      std::string_view name, uint64_t offset,
      const std::function<void(std::string_view)>& consume) override {
    // The wrapper around consume notes each size before passing the piece on unchanged, so the
    // store replays the same bytes as without it.
    return real_->read_pieces(name, offset, [&](std::string_view piece) {
      *largest_piece_ = std::max(*largest_piece_, piece.size());
      consume(piece);
    });
  }
  FileStatus file_size(std::string_view name, uint64_t* bytes) override {
    return real_->file_size(name, bytes);
  }
  std::unique_ptr<UserDictionaryFile> open_append(
      std::string_view name) override {
    return real_->open_append(name);
  }
  std::unique_ptr<UserDictionaryFile> open_truncated(
      std::string_view name) override {
    return real_->open_truncated(name);
  }
  bool remove(std::string_view name) override { return real_->remove(name); }
  bool rename(std::string_view from, std::string_view to) override {
    return real_->rename(from, to);
  }
  bool lock(std::chrono::milliseconds wait) override {
    return real_->lock(wait);
  }
  void unlock() override { real_->unlock(); }
  bool read_generation(uint64_t* generation) override {
    return real_->read_generation(generation);
  }
  bool write_generation(uint64_t generation) override {
    return real_->write_generation(generation);
  }

  // Shared, so that the test can still read both after the store has taken ownership of the
  // directory.
  std::shared_ptr<int> whole_reads_ = std::make_shared<int>(0);
  std::shared_ptr<size_t> largest_piece_ = std::make_shared<size_t>(0);

 private:
  std::unique_ptr<UserDictionaryDirectory> real_;
};

TEST(UserDictionaryStreamTest,
     LogFarPastTheThresholdIsReadInPiecesAndCompacted) {
  const fs::path directory = make_test_directory("stream");
  const fs::path log = directory / kUserDictionaryLogName;
  // 64 KiB threshold; a 3 MiB log is far past it plus the margin.
  constexpr uint64_t kThreshold = 65536;
  const std::string record = "かんじ\t漢字\t1\n";
  std::string text;
  // About three times the size at which the store compacts on loading. The 32 spare bytes reserved
  // below hold the last two lines, of 13 and 16 bytes.
  const size_t copies =
      (kThreshold + kUserDictionaryDamageMargin) / record.size() * 3;
  text.reserve(copies * record.size() + 32);
  for (size_t i = 0; i < copies; ++i) text += record;
  text += "はし\t橋\t1\n";
  text += "かんじ\t感じ";  // cut short: not a record
  write_file(log, text);

  auto watched = std::make_unique<WatchedDirectory>(directory);
  // Taken before the move below, which leaves watched empty.
  auto whole_reads = watched->whole_reads_;
  auto largest_piece = watched->largest_piece_;
  UserDictionaryStore store(std::move(watched), kThreshold);
  const Pairs expected = {{{"かんじ", "漢字"}, static_cast<uint32_t>(copies)},
                          {{"はし", "橋"}, 1}};
  EXPECT_EQ(store.read([](const UserIndex& d) { return to_pairs(d.counts()); }),
            expected);
  EXPECT_EQ(*whole_reads, 0) << "a whole file was read into memory";
  EXPECT_LE(*largest_piece, kUserDictionaryReadPieceBytes);
  // Compacted at once: one record per pair, nothing of the damage.
  const std::string compacted = read_file(log);
  EXPECT_EQ(replayed(compacted), expected);
  // Two lines are left, one of 13 bytes and one of 18 plus the digits of its count.
  EXPECT_LT(compacted.size(), size_t{100});
  // And recording goes on from there.
  EXPECT_TRUE(store.record("橋", "はし"));
  // The compacted count of 1 and the appended record add up on replay.
  Pairs after = replayed(read_file(log));
  EXPECT_EQ((after[{"はし", "橋"}]), 2u);
  remove_test_directory(directory);
}

TEST(UserDictionaryStreamTest, LogJustPastTheThresholdIsLeftAsItIs) {
  const fs::path directory = make_test_directory("stream_small");
  const fs::path log = directory / kUserDictionaryLogName;
  std::string text;
  while (text.size() < 4096) text += "かんじ\t漢字\t1\n";
  // 216 records of 19 bytes make 4104 bytes, 104 past the threshold.
  write_file(log, text);
  // Past the 4000-byte threshold, but not by the margin: not damage.
  UserDictionaryStore store(open_user_dictionary_directory(directory), 4000);
  // Opening alone must not rewrite such a log: it stays byte for byte as it was, and compaction is
  // left to a later recording.
  EXPECT_EQ(read_file(log), text);
  remove_test_directory(directory);
}

}  // namespace
}  // namespace TavioIME
