// A --select whose use cannot be kept makes tavio_convert fail with the
// service's message, whatever stands in the way of the log.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/tavio_convert/convert.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace TavioIME {
namespace {

namespace fs = std::filesystem;

// run_tavio_convert expects UTF-8 arguments, and u8string gives that on every platform, unlike
// string(), which uses the native narrow encoding.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Creates or truncates the file but no parent directories, so each case has to make those first.
void touch(const fs::path& path, const std::string& contents = "") {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

// Gives each test its own directory, named after a clock reading, and removes it afterwards.
class ConvertRecordFailureTest : public ::testing::Test {
 protected:
  ConvertRecordFailureTest()
      : root_(fs::temp_directory_path() /
              ("tavio_convert_failure_" +
               std::to_string(std::chrono::steady_clock::now()
                                  .time_since_epoch()
                                  .count()))) {
    fs::create_directories(root_);
  }
  ~ConvertRecordFailureTest() override {
    std::error_code ignored;
    // A case may leave the log without permissions, so they are restored before the removal.
    // Errors are ignored because the log need not exist.
    fs::permissions(root_ / "d" / "user_dictionary.wal", fs::perms::owner_all,
                    ignored);
    fs::remove_all(root_, ignored);
  }

  fs::path root_;
};

TEST_F(ConvertRecordFailureTest, SelectionThatCannotBeKeptFails) {
  struct Case {
    const char* name;
    // Prepares the damage and returns the --user-dictionary directory.
    std::function<fs::path(const fs::path& root)> prepare;
  };
  std::vector<Case> cases = {
      {"path through a regular file",
       [](const fs::path& root) {
         // A regular file stands where a parent directory is needed, so "d" can neither exist nor
         // be created.
         touch(root / "file");
         return root / "file" / "d";
       }},
      {"log is a directory",
       [](const fs::path& root) {
         fs::create_directories(root / "d" / "user_dictionary.wal");
         return root / "d";
       }},
#ifndef _WIN32
      {"directory is a symbolic link",
       [](const fs::path& root) {
         // The link's target is a real, usable directory, so only the link itself can be the
         // reason for a refusal.
         fs::create_directories(root / "real");
         fs::create_directory_symlink(root / "real", root / "d");
         return root / "d";
       }},
      {"log is a symbolic link",
       [](const fs::path& root) {
         fs::create_directories(root / "d");
         touch(root / "elsewhere");
         // The target exists and is empty, so anything written through the link shows up in its
         // size at the end of the loop.
         fs::create_symlink(root / "elsewhere", root / "d/user_dictionary.wal");
         return root / "d";
       }},
      {"log is a hard link",
       [](const fs::path& root) {
         fs::create_directories(root / "d");
         touch(root / "elsewhere");
         // A hard link looks like any regular file; only its link count gives it away.
         fs::create_hard_link(root / "elsewhere",
                              root / "d/user_dictionary.wal");
         return root / "d";
       }},
      {"log is a FIFO",
       [](const fs::path& root) {
         fs::create_directories(root / "d");
         // Opening a FIFO can block until its other end is opened, so this case also shows that
         // the converter does not hang.
         EXPECT_EQ(::mkfifo((root / "d/user_dictionary.wal").c_str(), 0600), 0);
         return root / "d";
       }},
#endif
  };
#ifndef _WIN32
  // Permissions do not stop the superuser.
  if (::geteuid() != 0) {
    cases.push_back({"log cannot be opened", [](const fs::path& root) {
                       fs::create_directories(root / "d");
                       touch(root / "d/user_dictionary.wal");
                       fs::permissions(root / "d/user_dictionary.wal",
                                       fs::perms::none);
                       return root / "d";
                     }});
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // The cases reuse the names "d" and "elsewhere", so whatever the previous one left is cleared
    // first.
    for (const auto& entry : fs::directory_iterator(root_)) {
      fs::remove_all(entry.path(), ignored);
    }
    const fs::path directory = c.prepare(root_);
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    // A selection without inputs leaves `in` unread and prints no results, so the status comes
    // from the selection alone.
    const int status = run_tavio_convert(
        {"--user-dictionary", utf8(directory), "--select", "かんじ", "漢字"},
        in, out, err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(),
              "tavio_convert: selection かんじ 漢字: selection could not be "
              "recorded\n");
    EXPECT_EQ(out.str(), "");
    // Only the two file link cases create "elsewhere". Existence is tested first because file_size
    // throws for a missing file.
    EXPECT_FALSE(fs::exists(root_ / "elsewhere") &&
                 fs::file_size(root_ / "elsewhere") != 0)
        << "written through a link";
  }
}

}  // namespace
}  // namespace TavioIME
