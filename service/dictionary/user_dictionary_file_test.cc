// The file layer's contract, run against the platform's implementation (the
// POSIX one natively, the Windows one under Wine).

#include "service/dictionary/user_dictionary_file.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/dictionary/user_dictionary_file_test_util.h"

namespace TavioIME {
namespace {

namespace fs = std::filesystem;

class UserDictionaryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_test_directory("file");
    // Neither "a" nor "b" exists yet, and opening is not expected to make them: tests that need
    // the directory call create() first.
    directory_ = open_user_dictionary_directory(root_ / "a" / "b");
  }
  // Runs before the fixture's members are destroyed, so directory_ still exists while the tree is
  // deleted; files opened as locals in a test body are closed by then.
  void TearDown() override { remove_test_directory(root_); }

  // Builds the path without going through directory_, so that a test can plant or inspect files
  // independently of the layer it checks.
  fs::path file(const char* name) const { return root_ / "a" / "b" / name; }

  fs::path root_;
  std::unique_ptr<UserDictionaryDirectory> directory_;
};

TEST_F(UserDictionaryFileTest, CreatesTheDirectoryWithItsParents) {
  EXPECT_TRUE(directory_->create());
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "b"));
  EXPECT_TRUE(directory_->create()) << "a second call finds it in place";
}

TEST_F(UserDictionaryFileTest, MissingFilesAreMissingNotFailed) {
  std::string contents = "untouched";
  uint64_t size = 7;
  // Here even the parent directory is absent; after create() only the file is. Both must give
  // Missing, which on Windows covers two different error codes.
  EXPECT_EQ(directory_->read_all("log", &contents), FileStatus::Missing);
  EXPECT_EQ(directory_->file_size("log", &size), FileStatus::Missing);
  ASSERT_TRUE(directory_->create());
  EXPECT_EQ(directory_->read_all("log", &contents), FileStatus::Missing);
  EXPECT_EQ(directory_->file_size("log", &size), FileStatus::Missing);
  // Removing an absent file succeeds because the wanted state already holds, while a rename with
  // no source has nothing to move and must fail.
  EXPECT_TRUE(directory_->remove("log"));
  EXPECT_FALSE(directory_->rename("log", "other"));
}

TEST_F(UserDictionaryFileTest, AppendCreatesAndExtendsTheFile) {
  ASSERT_TRUE(directory_->create());
  {
    auto log = directory_->open_append("log");
    ASSERT_NE(log, nullptr);
    // Starts at 99 so that the 0 below proves size() stored a result.
    uint64_t size = 99;
    ASSERT_TRUE(log->size(&size));
    EXPECT_EQ(size, 0u);
    ASSERT_TRUE(log->append("かな\t仮名\t1\n"));
    ASSERT_TRUE(log->flush());
  }
  {
    // The first handle was closed at the end of its scope. The Windows implementation shares the
    // file for reading only, so a second open for writing would fail while it was still held.
    auto log = directory_->open_append("log");
    ASSERT_NE(log, nullptr);
    uint64_t size = 0;
    ASSERT_TRUE(log->size(&size));
    // Two kana and two kanji take 3 bytes each in UTF-8, which makes 12; two tabs, the digit and
    // the newline bring it to 16.
    EXPECT_EQ(size, 16u);
    char last = 0;
    ASSERT_TRUE(log->read_byte(size - 1, &last));
    EXPECT_EQ(last, '\n');
    ASSERT_TRUE(log->read_byte(0, &last));
    // The lead byte of the first kana. It is written as a char literal so that the comparison
    // holds whether char is signed or not.
    EXPECT_EQ(last, '\xE3');
    // Reading moved the position; appending still goes to the end.
    ASSERT_TRUE(log->append("b"));
    ASSERT_TRUE(log->flush());
  }
  std::string contents;
  ASSERT_EQ(directory_->read_all("log", &contents), FileStatus::Ok);
  EXPECT_EQ(contents, "かな\t仮名\t1\nb");
  // Reads the file by path as well, so that matching mistakes in append and read_all cannot hide
  // each other.
  EXPECT_EQ(read_file(file("log")), contents);
  uint64_t size = 0;
  ASSERT_EQ(directory_->file_size("log", &size), FileStatus::Ok);
  EXPECT_EQ(size, contents.size());
}

TEST_F(UserDictionaryFileTest, TruncateTakesBytesBack) {
  ASSERT_TRUE(directory_->create());
  auto log = directory_->open_append("log");
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(log->append("keep|drop"));
  // Keeps the 5 bytes of "keep|". The next append must start at offset 5, the new end, and not at
  // the old end, 9, which would leave a gap.
  ASSERT_TRUE(log->truncate(5));
  ASSERT_TRUE(log->append("more"));
  ASSERT_TRUE(log->flush());
  log.reset();
  EXPECT_EQ(read_file(file("log")), "keep|more");
}

TEST_F(UserDictionaryFileTest, OpenTruncatedEmptiesAnExistingFile) {
  ASSERT_TRUE(directory_->create());
  // Longer than the 5 bytes of "fresh", so a file that was merely overwritten from the start would
  // keep a visible tail.
  write_file(file("next"), "stale contents of a crashed compaction");
  auto next = directory_->open_truncated("next");
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(next->append("fresh"));
  ASSERT_TRUE(next->flush());
  next.reset();
  EXPECT_EQ(read_file(file("next")), "fresh");
}

TEST_F(UserDictionaryFileTest, RenameReplacesAnExistingTarget) {
  ASSERT_TRUE(directory_->create());
  write_file(file("next"), "new");
  write_file(file("log"), "old");
  // The target exists, so a move that refuses to replace would fail here; on Windows this depends
  // on MOVEFILE_REPLACE_EXISTING.
  ASSERT_TRUE(directory_->rename("next", "log"));
  EXPECT_EQ(read_file(file("log")), "new");
  EXPECT_FALSE(fs::exists(file("next")));
  // And to a name that does not exist yet.
  ASSERT_TRUE(directory_->rename("log", "bak"));
  EXPECT_EQ(read_file(file("bak")), "new");
  EXPECT_FALSE(fs::exists(file("log")));
}

TEST_F(UserDictionaryFileTest, RemoveDeletesAFile) {
  ASSERT_TRUE(directory_->create());
  write_file(file("bak"), "x");
  EXPECT_TRUE(directory_->remove("bak"));
  EXPECT_FALSE(fs::exists(file("bak")));
}

TEST_F(UserDictionaryFileTest, ADirectoryInPlaceOfAFileFails) {
  ASSERT_TRUE(directory_->create());
  fs::create_directory(file("log"));
  std::string contents;
  uint64_t size = 0;
  // Something does occupy the name, so the answer must be Failed and not Missing.
  EXPECT_EQ(directory_->read_all("log", &contents), FileStatus::Failed);
  EXPECT_EQ(directory_->file_size("log", &size), FileStatus::Failed);
  EXPECT_EQ(directory_->open_append("log"), nullptr);
}

TEST_F(UserDictionaryFileTest, ReadsLargeFilesWhole) {
  ASSERT_TRUE(directory_->create());
  std::string big;
  // Each line holds a different number, so a lost, repeated or swapped piece would show in the
  // comparison. The last line added, 51851, takes the size from 299996 to 300002 bytes.
  for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + "\n";
  write_file(file("log"), big);
  std::string contents;
  ASSERT_EQ(directory_->read_all("log", &contents), FileStatus::Ok);
  EXPECT_EQ(contents, big);
}

TEST_F(UserDictionaryFileTest, NonAsciiDirectoryNames) {
  // Uses a directory of its own beside the fixture's, which stays uncreated here. Only the
  // directory's name is non-ASCII; the file name stays plain.
  auto directory = open_user_dictionary_directory(root_ / u8"辞書");
  ASSERT_TRUE(directory->create());
  auto log = directory->open_append("log");
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(log->append("x"));
  ASSERT_TRUE(log->flush());
  log.reset();
  EXPECT_EQ(read_file(root_ / u8"辞書" / "log"), "x");
}

}  // namespace
}  // namespace TavioIME
