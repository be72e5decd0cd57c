// Kills a process that is recording uses (SIGKILL, at random moments, also
// in the middle of compactions) many times over one directory, and checks
// after every kill that reloading holds every use the process acknowledged.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "service/dictionary/user_dictionary.h"
#include "service/dictionary/user_dictionary_crash_pairs.h"
#include "service/dictionary/user_dictionary_file_test_util.h"

namespace TavioIME {
namespace {

namespace fs = std::filesystem;
using Pairs = std::map<std::pair<std::string, std::string>, uint64_t>;

Pairs to_pairs(const UserCounts& counts) {
  Pairs pairs;
  for (const auto& [reading, words] : counts) {
    for (const auto& [word, count] : words) pairs[{reading, word}] = count;
  }
  return pairs;
}

struct ChildRun {
  std::vector<uint64_t> acknowledged;
  bool killed = false;
  int exit_status = -1;
};

// Starts the child, lets it record for `run_for` after it has loaded (or to
// the end when `uses` is given), kills it and collects its acknowledgements.
ChildRun run_child(const fs::path& directory, uint64_t threshold,
                   uint64_t first, std::chrono::microseconds run_for,
                   std::string uses = "") {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  std::string directory_arg = directory.string();
  std::string threshold_arg = std::to_string(threshold);
  std::string first_arg = std::to_string(first);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::execl(TAVIO_CRASH_CHILD, TAVIO_CRASH_CHILD, directory_arg.c_str(),
            threshold_arg.c_str(), first_arg.c_str(),
            uses.empty() ? nullptr : uses.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(pipe_fds[1]);

  std::string output;
  auto read_some = [&](int timeout_ms) {
    pollfd poll_fd{pipe_fds[0], POLLIN, 0};
    if (::poll(&poll_fd, 1, timeout_ms) <= 0) return true;
    char buffer[4096];
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) return false;  // end of output
    output.append(buffer, static_cast<size_t>(n));
    return true;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (output.find("ready\n") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up && read_some(100)) {
  }
  ChildRun run;
  if (uses.empty()) {
    const auto kill_at = std::chrono::steady_clock::now() + run_for;
    while (std::chrono::steady_clock::now() < kill_at) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          kill_at - std::chrono::steady_clock::now());
      if (!read_some(static_cast<int>(left.count()))) break;
    }
    ::kill(pid, SIGKILL);
  }
  while (read_some(-1)) {
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  size_t start = output.find("ready\n");
  EXPECT_NE(start, std::string::npos) << "the child never loaded";
  if (start == std::string::npos) return run;
  start += 6;
  // Only complete lines count: a number cut short was never fully reported.
  for (size_t end; (end = output.find('\n', start)) != std::string::npos;
       start = end + 1) {
    run.acknowledged.push_back(
        std::stoull(output.substr(start, end - start)));
  }
  return run;
}

TEST(UserDictionaryCrashTest, KilledRecorderLosesNoAcknowledgedUse) {
  fs::path directory = make_test_directory("crash");
  const fs::path log = directory / kUserDictionaryLogName;
  // 1 compacts on every recording, the middle values every few dozen, the
  // last never.
  const uint64_t thresholds[] = {1, 1500, 4096, kUserDictionaryCompactionThreshold};
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> delay_us(0, 15000);

  Pairs on_disk;
  uint64_t next = 0;
  int runs_with_acks = 0;
  for (int run_number = 0; run_number < 60; ++run_number) {
    uint64_t threshold = thresholds[run_number % 4];
    ChildRun run = run_child(directory, threshold, next,
                             std::chrono::microseconds(delay_us(random)));
    ASSERT_TRUE(run.killed) << "run " << run_number << " exited with status "
                            << run.exit_status;
    Pairs expected = on_disk;
    for (size_t i = 0; i < run.acknowledged.size(); ++i) {
      ASSERT_EQ(run.acknowledged[i], next + i);
      CrashPair pair = crash_pair(next + i);
      ++expected[{pair.reading, pair.word}];
    }
    if (!run.acknowledged.empty()) ++runs_with_acks;
    // The use in flight when the kill came may or may not have made it.
    CrashPair in_flight = crash_pair(next + run.acknowledged.size());
    Pairs with_in_flight = expected;
    ++with_in_flight[{in_flight.reading, in_flight.word}];

    Pairs loaded = to_pairs(load_user_dictionary(log).counts);
    ASSERT_TRUE(loaded == expected || loaded == with_in_flight)
        << "run " << run_number << " (threshold " << threshold << ") after "
        << run.acknowledged.size() << " acknowledged uses";
    on_disk = loaded;
    next += run.acknowledged.size() + 1;
  }
  EXPECT_GT(runs_with_acks, 30) << "the kills came too early to test much";

  // A run to its end leaves one complete log and no leftovers.
  ChildRun last = run_child(directory, 1, next, {}, "10");
  ASSERT_EQ(last.exit_status, 0);
  ASSERT_EQ(last.acknowledged.size(), 10u);
  for (uint64_t n = next; n < next + 10; ++n) {
    CrashPair pair = crash_pair(n);
    ++on_disk[{pair.reading, pair.word}];
  }
  EXPECT_EQ(to_pairs(load_user_dictionary(log).counts), on_disk);
  EXPECT_FALSE(fs::exists(directory / kUserDictionaryBackupName));
  EXPECT_FALSE(fs::exists(directory / kUserDictionaryNextName));
  remove_test_directory(directory);
}

}  // namespace
}  // namespace TavioIME
