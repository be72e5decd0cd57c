// POSIX specifics of the file layer: where the log lives and what it refuses.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "service/dictionary/user_dictionary_file.h"
#include "testing/dictionary/user_dictionary_file_test_util.h"

namespace TavioIME {
namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable for one scope.
class ScopedVariable {
 public:
  // The constructor runs before the code under test and the destructor undoes it, so guards in one
  // scope nest and unwind in reverse order.
  ScopedVariable(const char* name, std::optional<std::string> value)
      : name_(name) {
    // The old value is copied because the pointer from getenv may go stale once setenv or unsetenv
    // runs. A variable set to "" gives a non-null pointer, so old_ tells "was empty" from "was
    // unset" and the destructor restores either one exactly.
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object.
  const char* name_;
  std::optional<std::string> old_;
};

// Each row gives the override, PROGRAMDATA and TMPDIR in that order. The override is expected back
// unchanged, while the other two get TavioIME appended. An empty string must count as unset: with
// PROGRAMDATA "" and TMPDIR "/var/tmp" the result is /var/tmp/TavioIME.
TEST(UserDictionaryPosixTest, DefaultDirectoryFollowsTheEnvironment) {
  struct Case {
    std::optional<std::string> override_dir, program_data, tmpdir;
    fs::path expected;
  } cases[] = {
      {std::nullopt, "/srv/data", "/var/tmp", "/srv/data/TavioIME"},
      {std::nullopt, std::nullopt, "/var/tmp", "/var/tmp/TavioIME"},
      {std::nullopt, "", "/var/tmp", "/var/tmp/TavioIME"},
      {"/test/dir", "/srv/data", "/var/tmp", "/test/dir"},
      {"", "/srv/data", "/var/tmp", "/srv/data/TavioIME"},
  };
  for (const Case& c : cases) {
    // The guards live for one iteration, so no row sees the values of the row before it.
    ScopedVariable override_dir(kUserDictionaryDirVariable, c.override_dir);
    ScopedVariable program_data("PROGRAMDATA", c.program_data);
    ScopedVariable tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(default_user_dictionary_directory(), c.expected)
        << c.override_dir.value_or("(unset)") << " "
        << c.program_data.value_or("(unset)");
  }
}

class UserDictionaryPosixLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = make_test_directory("posix"); }
  void TearDown() override { remove_test_directory(root_); }
  fs::path root_;
};

TEST_F(UserDictionaryPosixLinkTest, CreatedDirectoryIsPrivate) {
  auto directory = open_user_dictionary_directory(root_ / "new");
  ASSERT_TRUE(directory->create());
  struct stat st;
  ASSERT_EQ(stat((root_ / "new").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: 0700 is full access for the
  // owner and none for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(UserDictionaryPosixLinkTest, LinksAreNeverWrittenThrough) {
  fs::path victim = root_ / "victim";
  write_file(victim, "precious");
  auto directory = open_user_dictionary_directory(root_ / "dir");
  ASSERT_TRUE(directory->create());
  fs::create_symlink(victim, root_ / "dir" / "log");
  // A hard link looks like a regular file; only its link count, 2 here, gives it away.
  fs::create_hard_link(victim, root_ / "dir" / "next");

  EXPECT_EQ(directory->open_append("log"), nullptr);
  // A refusal that comes after truncation would still return null, so the victim's contents are
  // compared at the end.
  EXPECT_EQ(directory->open_truncated("log"), nullptr);
  EXPECT_EQ(directory->open_truncated("next"), nullptr);
  std::string contents;
  uint64_t size = 0;
  // Failed rather than Missing, so that a caller cannot take a planted link for a log that does
  // not exist yet.
  EXPECT_EQ(directory->read_all("log", &contents), FileStatus::Failed);
  EXPECT_EQ(directory->file_size("log", &size), FileStatus::Failed);
  EXPECT_EQ(read_file(victim), "precious");
}

TEST_F(UserDictionaryPosixLinkTest, ALinkedDirectoryIsRefused) {
  fs::create_directory(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "link");
  // The link's target is a real directory, so a check that follows links would accept it.
  EXPECT_FALSE(open_user_dictionary_directory(root_ / "link")->create());
}

}  // namespace
}  // namespace TavioIME
