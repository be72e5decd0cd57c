// Kills a process that is recording uses (SIGKILL, at random moments, also
// in the middle of compactions) many times over one directory, and checks
// after every kill that reloading holds every use the process acknowledged.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "service/dictionary/user_dictionary.h"
#include "testing/dictionary/user_dictionary_crash_pairs.h"
#include "testing/dictionary/user_dictionary_file_test_util.h"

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

size_t acknowledged_lines(const std::string& output) {
  size_t start = output.find("ready\n");
  if (start == std::string::npos) return 0;
  size_t lines = 0;
  for (size_t i = start + 6; i < output.size(); ++i) lines += output[i] == '\n';
  return lines;
}

// Starts the child, lets it acknowledge `kill_after` uses and then run on
// for `then` more (so the kill lands anywhere inside a recording), kills it
// and collects its acknowledgements. With `uses` given it runs to its end.
ChildRun run_child(const fs::path& directory, uint64_t threshold,
                   uint64_t first, size_t kill_after,
                   std::chrono::microseconds then, std::string uses = "") {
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
  // Reads what is there within `timeout_ms`; false at the end of output.
  auto read_some = [&](int timeout_ms) {
    pollfd poll_fd{pipe_fds[0], POLLIN, 0};
    if (::poll(&poll_fd, 1, timeout_ms) <= 0) return true;
    char buffer[4096];
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) return false;
    output.append(buffer, static_cast<size_t>(n));
    return true;
  };
  using Clock = std::chrono::steady_clock;
  if (uses.empty()) {
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    bool open = true;
    while (open &&
           (output.find("ready\n") == std::string::npos ||
            acknowledged_lines(output) < kill_after) &&
           Clock::now() < give_up) {
      open = read_some(100);
    }
    const auto kill_at = Clock::now() + then;
    while (open && Clock::now() < kill_at) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          kill_at - Clock::now());
      open = read_some(static_cast<int>(left.count()));
    }
    ::kill(pid, SIGKILL);
  }
  while (read_some(-1)) {
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ChildRun run;
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  size_t start = output.find("ready\n");
  EXPECT_NE(start, std::string::npos) << "the child never loaded";
  if (start == std::string::npos) return run;
  // Only complete lines count: a number cut short was never fully reported.
  for (start += 6;;) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) break;
    run.acknowledged.push_back(std::stoull(output.substr(start, end - start)));
    start = end + 1;
  }
  return run;
}

TEST(UserDictionaryCrashTest, KilledRecorderLosesNoAcknowledgedUse) {
  fs::path directory = make_test_directory("crash");
  const fs::path log = directory / kUserDictionaryLogName;
  // 1 compacts on every recording, the middle values every few dozen, the
  // last never.
  const uint64_t thresholds[] = {1, 1500, 4096,
                                 kUserDictionaryCompactionThreshold};
  std::mt19937 random(20240611);
  std::uniform_int_distribution<size_t> kill_after(0, 25);
  std::uniform_int_distribution<int> then_us(0, 3000);

  Pairs on_disk;
  uint64_t next = 0;
  for (int run_number = 0; run_number < 60; ++run_number) {
    uint64_t threshold = thresholds[run_number % 4];
    ChildRun run = run_child(directory, threshold, next, kill_after(random),
                             std::chrono::microseconds(then_us(random)));
    ASSERT_TRUE(run.killed)
        << "run " << run_number << " exited with status " << run.exit_status;
    Pairs expected = on_disk;
    for (size_t i = 0; i < run.acknowledged.size(); ++i) {
      ASSERT_EQ(run.acknowledged[i], next + i);
      CrashPair pair = crash_pair(next + i);
      ++expected[{pair.reading, pair.word}];
    }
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

  // A run to its end leaves one complete log and no leftovers.
  ChildRun last = run_child(directory, 1, next, 0, {}, "10");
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
