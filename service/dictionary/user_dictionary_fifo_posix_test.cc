// Special files under the log's names: a FIFO (or anything else that is not
// a regular file) counts as absent when loading and refuses recording, and
// neither ever blocks.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "service/dictionary/user_dictionary.h"
#include "testing/dictionary/user_dictionary_file_test_util.h"

namespace TavioIME {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process and returns its exit status, or -1 when it
// had not ended after a generous 30 s (then it is killed): a blocked open
// never ends by itself.
int run_bounded(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST(UserDictionaryFifoTest, FifoUnderTheLogNamesNeverBlocks) {
  struct Case {
    const char* name;
    bool fifo_log;
    bool fifo_backup;
    const char* backup_text;  // written as a regular .bak when not null
    uint32_t expected_count;  // of (かんじ, 漢字) after loading
  };
  const Case cases[] = {
      {"FIFO log", true, false, nullptr, 0},
      {"FIFO backup", false, true, nullptr, 0},
      {"FIFO log and backup", true, true, nullptr, 0},
      {"FIFO log, regular backup", true, false, "かんじ\t漢字\t3\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path directory = make_test_directory("fifo");
    if (c.fifo_log) {
      ASSERT_EQ(::mkfifo((directory / kUserDictionaryLogName).c_str(), 0600),
                0);
    }
    if (c.fifo_backup) {
      ASSERT_EQ(::mkfifo((directory / kUserDictionaryBackupName).c_str(), 0600),
                0);
    }
    if (c.backup_text != nullptr) {
      write_file(directory / kUserDictionaryBackupName, c.backup_text);
    }
    // Loading: the FIFO is treated as absent.
    EXPECT_EQ(run_bounded([&] {
                UserDictionary loaded =
                    load_user_dictionary(directory / kUserDictionaryLogName);
                auto found = loaded.counts.find("かんじ");
                uint32_t count =
                    found == loaded.counts.end() ? 0 : found->second["漢字"];
                return count == c.expected_count ? 0 : 1;
              }),
              0);
    // Recording over a FIFO log fails instead of writing or blocking.
    if (c.fifo_log) {
      EXPECT_EQ(run_bounded([&] {
                  UserDictionaryStore store(
                      open_user_dictionary_directory(directory));
                  return store.record_use("漢字", "かんじ") ==
                                 RecordOutcome::NotRecorded
                             ? 0
                             : 1;
                }),
                0);
    }
    remove_test_directory(directory);
  }
}

}  // namespace
}  // namespace TavioIME
