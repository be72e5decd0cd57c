// Four processes recording into one directory at once, compacting on every
// round, with and without SIGKILLs at random moments: the log ends up with
// every acknowledged use exactly once (a killed process's use in flight may
// or may not be there).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "service/dictionary/user_dictionary.h"
#include "testing/dictionary/user_dictionary_crash_pairs.h"
#include "testing/dictionary/user_dictionary_file_test_util.h"
#include "testing/dictionary/user_dictionary_pairs_test_util.h"

namespace TavioIME {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One user_dictionary_crash_child: it prints "ready" and then the number
// of every use it has acknowledged.
struct Child {
  pid_t pid = -1;
  int out = -1;
  // Number of the first use this child makes; later ones count up from it, so the kill test can
  // tell the use in flight from how many were acknowledged.
  uint64_t first = 0;
  std::string output;
  bool open = true;
  int status = 0;

  // Parses the whole lines after "ready". A last line without LF is dropped, because a kill could
  // have cut 1000012 to 1000, which would read as another use. A child killed before "ready" gives
  // an empty list.
  std::vector<uint64_t> acknowledged() const {
    std::vector<uint64_t> numbers;
    size_t start = output.find("ready\n");
    if (start == std::string::npos) return numbers;
    for (start += 6;;) {
      size_t end = output.find('\n', start);
      if (end == std::string::npos) break;
      numbers.push_back(std::stoull(output.substr(start, end - start)));
      start = end + 1;
    }
    return numbers;
  }
};

// Forks and runs the crash child with its standard output on a pipe. Empty uses puts a null
// pointer in that place, which ends the argument list early, and the child then gets three
// arguments.
Child start_child(const fs::path& directory, uint64_t threshold, uint64_t first,
                  const std::string& uses) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  // These strings are built before the fork, so that the new process only has to rewire its
  // descriptors and exec.
  std::string dir = directory.string();
  std::string threshold_arg = std::to_string(threshold);
  std::string first_arg = std::to_string(first);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl(TAVIO_CRASH_CHILD, TAVIO_CRASH_CHILD, dir.c_str(),
            threshold_arg.c_str(), first_arg.c_str(),
            uses.empty() ? nullptr : uses.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent's write end is closed by now, so children forked later do not inherit it, and end
  // of file on this pipe means that this child has ended.
  Child child;
  child.pid = pid;
  child.out = fds[0];
  child.first = first;
  return child;
}

// Collects the children's output until every one has ended, killing each
// at its moment in `kill_at` (none: it runs to its end).
void run_children(std::vector<Child>& children,
                  const std::vector<Clock::time_point>& kill_at) {
  std::vector<bool> killed(children.size(), false);
  for (;;) {
    std::vector<pollfd> fds;
    // Slot k of the poll set belongs to child which[k]; the two numberings part once a child is
    // closed. With children 0 and 2 open, slot 1 is child 2.
    std::vector<size_t> which;
    for (size_t i = 0; i < children.size(); ++i) {
      if (!children[i].open) continue;
      fds.push_back(pollfd{children[i].out, POLLIN, 0});
      which.push_back(i);
    }
    if (fds.empty()) break;
    ::poll(fds.data(), fds.size(), 5);
    for (size_t k = 0; k < fds.size(); ++k) {
      // A hang-up can come while output still waits in the pipe, so the child stays open until
      // read itself reports the end.
      if ((fds[k].revents & (POLLIN | POLLHUP)) == 0) continue;
      Child& child = children[which[k]];
      char buffer[4096];
      ssize_t n = ::read(child.out, buffer, sizeof buffer);
      if (n <= 0) {
        child.open = false;
      } else {
        child.output.append(buffer, static_cast<size_t>(n));
      }
    }
    for (size_t i = 0; i < children.size(); ++i) {
      // The 5 ms limit on poll brings the loop here even when no child prints. A child that
      // already ended can still be signalled: it is not reaped until the loop is over, so its pid
      // cannot belong to another process.
      if (!kill_at.empty() && !killed[i] && Clock::now() >= kill_at[i]) {
        ::kill(children[i].pid, SIGKILL);
        killed[i] = true;
      }
    }
  }
  for (Child& child : children) {
    ::close(child.out);
    ::waitpid(child.pid, &child.status, 0);
  }
}

Pairs on_disk(const fs::path& directory) {
  return to_pairs(
      load_user_dictionary(directory / kUserDictionaryLogName).counts);
}

constexpr int kProcesses = 4;

TEST(UserDictionaryShareProcessTest, FourProcessesCompactingEveryRound) {
  fs::path directory = make_test_directory("share_processes");
  const auto started = Clock::now();
  std::vector<Child> children;
  // Starts lie a million apart to keep the children's uses distinct: child 2 begins at 2000000.
  for (int i = 0; i < kProcesses; ++i) {
    // Threshold 1: every recording compacts the log first.
    children.push_back(start_child(directory, 1, 1000000u * i, "40"));
  }
  run_children(children, {});
  Pairs expected;
  size_t acknowledged = 0;
  for (const Child& child : children) {
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
        << "a recording was refused (status " << child.status << ")";
    for (uint64_t n : child.acknowledged()) {
      CrashPair pair = crash_pair(n);
      ++expected[{pair.reading, pair.word}];
      ++acknowledged;
    }
  }
  EXPECT_EQ(acknowledged, size_t{kProcesses * 40});
  Pairs loaded = on_disk(directory);
  size_t lost = 0;
  for (const auto& [pair, count] : expected) {
    // Only shortfalls are added up, for the printed line; the comparison of the whole maps below
    // also catches a use counted twice.
    uint32_t have = loaded.count(pair) ? loaded.at(pair) : 0;
    if (have < count) lost += count - have;
  }
  std::printf(
      "%d processes x 40 uses, compaction every round: %zu of %zu "
      "acknowledged uses lost (%.1f s)\n",
      kProcesses, lost, acknowledged,
      std::chrono::duration<double>(Clock::now() - started).count());
  EXPECT_EQ(loaded, expected);
  remove_test_directory(directory);
}

TEST(UserDictionaryShareProcessTest, FourProcessesKilledAtRandomLoseNothing) {
  fs::path directory = make_test_directory("share_kills");
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> lifetime_ms(5, 120);
  // Thresholds: every round compacts, and then now and again.
  const uint64_t thresholds[] = {1, 600};
  Pairs expected;
  uint64_t next_first = 0;
  size_t acknowledged_total = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Child> children;
    std::vector<Clock::time_point> kill_at;
    for (int i = 0; i < kProcesses; ++i) {
      children.push_back(
          start_child(directory, thresholds[round % 2], next_first, ""));
      next_first += 1000000;
      kill_at.push_back(Clock::now() +
                        std::chrono::milliseconds(lifetime_ms(random)));
    }
    run_children(children, kill_at);
    // What each killed process had in flight may or may not have landed.
    std::map<std::pair<std::string, std::string>, uint32_t> in_flight;
    for (const Child& child : children) {
      ASSERT_TRUE(WIFSIGNALED(child.status))
          << "a child ended by itself (status " << child.status << ")";
      std::vector<uint64_t> numbers = child.acknowledged();
      for (size_t k = 0; k < numbers.size(); ++k) {
        // Numbers without a gap let the count alone name the use in flight.
        ASSERT_EQ(numbers[k], child.first + k);
        CrashPair pair = crash_pair(numbers[k]);
        ++expected[{pair.reading, pair.word}];
      }
      acknowledged_total += numbers.size();
      // With first 5000000 and three numbers printed, 5000000 to 5000002 are acknowledged and
      // 5000003 is the one use that may have landed unannounced.
      CrashPair pair = crash_pair(child.first + numbers.size());
      ++in_flight[{pair.reading, pair.word}];
    }
    Pairs loaded = on_disk(directory);
    for (const auto& [pair, count] : expected) {
      uint32_t have = loaded.count(pair) ? loaded.at(pair) : 0;
      ASSERT_GE(have, count)
          << pair.first << " " << pair.second << ": acknowledged uses lost";
    }
    // The upper bound: uses beyond the acknowledged ones must be covered by what this round's
    // children had in flight, or something was counted twice.
    for (const auto& [pair, have] : loaded) {
      uint32_t want = expected.count(pair) ? expected.at(pair) : 0;
      uint32_t extra = in_flight.count(pair) ? in_flight.at(pair) : 0;
      ASSERT_LE(have, want + extra)
          << pair.first << " " << pair.second << ": more uses than were made";
    }
    // in_flight is rebuilt each round, so a landed extra use left out of expected would break the
    // next round's upper bound.
    expected = loaded;  // the in-flight uses that landed are kept from now
  }
  std::printf(
      "12 rounds of %d killed processes: %zu acknowledged uses, "
      "none lost\n",
      kProcesses, acknowledged_total);
  remove_test_directory(directory);
}

}  // namespace
}  // namespace TavioIME
