// The service and tavio_convert.exe sharing one user dictionary folder, the
// log big enough that every recording compacts it first: every registration
// the service acknowledged and every selection the tool reported survive a
// restart, and the running service offers the words the tool learned.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/wire_format.h"
#include "testing/host/service_test_support_win.h"

namespace TavioIME {
namespace {

// Generous because an answer may have to wait for a compaction of the whole log.
constexpr DWORD kAnswerTimeoutMs = 30000;
// 16 MiB (16 x 1024 x 1024). If the programs began compacting only at a larger size, the tests
// would still run but no longer exercise compaction.
constexpr size_t kThreshold = 16777216;

using Counts = std::map<std::pair<std::string, std::string>, uint64_t>;

// Sums the log's records (reading TAB word TAB count LF), from its .bak when
// the log is missing (a process killed between a compaction's renames).
Counts ReadLog(const std::filesystem::path& path) {
  std::filesystem::path file = path;
  if (!std::filesystem::exists(file)) file += ".bak";
  std::ifstream in(file, std::ios::binary);
  Counts counts;
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find('\t');
    // A missing first tab carries npos into b, so one check skips lines lacking either tab.
    const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    // A new pair starts at 0 and repeated records add up: two records of one pair with count 1
    // each give 2.
    counts[{line.substr(0, a), line.substr(a + 1, b - a - 1)}] +=
        std::stoull(line.substr(b + 1));
  }
  return counts;
}

std::wstring Wide(const std::string& utf8) {
  // The first call only measures. The size is passed explicitly, so n includes no terminating
  // zero.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), n);
  return wide;
}

// Distinct long pairs just past the threshold: the compacted form is as
// large, so every recording of either process compacts the log first.
void FillPastTheThreshold(const std::filesystem::path& directory) {
  // Opening truncates the log, so this has to run before the service starts; leaving the function
  // closes the file and flushes it.
  std::ofstream log(directory / "user_dictionary.wal", std::ios::binary);
  const std::string filler(700, 'x');
  size_t written = 0;
  // The number in both reading and word keeps a compaction from merging records. At roughly 720
  // bytes each, it takes about 23,300 of them to get 64 KiB past the threshold.
  for (int n = 0; written < kThreshold + 65536; ++n) {
    const std::string record = "うめ" + std::to_string(n) + "\t埋" +
                               std::to_string(n) + filler + "\t1\n";
    log << record;
    written += record.size();
  }
}

// A thread registers words over the pipe while the main thread runs the tool again and again, so
// both processes write the log at once. Only uses reported as successful enter acknowledged, which
// is then compared with the log.
TEST(SharedDictionaryTest, ServiceAndToolOnOneFolderLoseNothing) {
  TestService service(TAVIO_SERVICE_EXE, L"shared");
  FillPastTheThreshold(service.dictionary_dir());
  ASSERT_TRUE(service.Start());
  const auto started = std::chrono::steady_clock::now();

  constexpr int kRegistrations = 25;
  constexpr int kSelections = 10;
  Counts acknowledged;
  std::mutex acknowledged_lock;
  std::thread registrations([&] {
    RawPipeClient client = service.Connect();
    for (int i = 0; i < kRegistrations; ++i) {
      const std::string reading = "とうろく" + std::to_string(i);
      const std::string word = "登録語" + std::to_string(i);
      if (!client.connected()) client = service.Connect();
      const std::optional<std::string> answer =
          client.Exchange(EncodeRequest(RequestType::WordRegistration,
                                        reading + "\t" + word, 0),
                          kAnswerTimeoutMs);
      // An empty optional never equals the acknowledgement. An answer of another kind counts for
      // nothing but keeps the connection; no answer closes it, and the next turn connects again.
      if (answer == EncodeAcknowledgement()) {
        std::lock_guard lock(acknowledged_lock);
        ++acknowledged[{reading, word}];
      } else if (!answer) {
        client.Close();
      }
    }
  });
  int tool_failures = 0;
  for (int i = 0; i < kSelections; ++i) {
    const std::string word =
        "試験語" + std::string(1, static_cast<char>('a' + i));
    ChildProcess tool;
    ASSERT_TRUE(tool.Start(TAVIO_CONVERT_EXE,
                           {L"--select", L"しけんご", Wide(word)},
                           {{L"TAVIOIME_USER_DICTIONARY_DIR",
                             service.dictionary_dir().wstring()}}));
    // No value means the tool was still running after two minutes, which fails the test; a nonzero
    // exit is tolerated below, since such a run promised nothing.
    const std::optional<DWORD> code = tool.WaitForExit(120000);
    ASSERT_TRUE(code.has_value());
    if (*code == 0) {
      std::lock_guard lock(acknowledged_lock);
      ++acknowledged[{"しけんご", word}];
    } else {
      ++tool_failures;
      std::printf("tool: %s\n", tool.Stderr().c_str());
    }
  }
  // From here on no other thread touches acknowledged, so it is read without the lock.
  registrations.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
          .count();

  // The running service offers what the tool learned.
  RawPipeClient client = service.Connect();
  IpcCandidateResponse offered;
  DecodeResponse(
      client
          .Exchange(EncodeRequest(RequestType::Candidates, "しけんご", 0),
                    kAnswerTimeoutMs)
          .value_or(""),
      &offered);
  client.Close();

  // After a restart (the log as it is on the disk), nothing is missing.
  service.process().Kill();
  const Counts on_disk =
      ReadLog(service.dictionary_dir() / "user_dictionary.wal");
  size_t lost = 0;
  size_t total = 0;
  for (const auto& [pair, count] : acknowledged) {
    total += count;
    auto found = on_disk.find(pair);
    const uint64_t have = found == on_disk.end() ? 0 : found->second;
    if (have < count) lost += count - have;
    // Stricter than the lost count: a surplus fails too. No process was killed while recording, so
    // each count must be exact.
    EXPECT_EQ(have, count) << pair.first << " " << pair.second;
  }
  std::printf(
      "service + tavio_convert.exe on one folder, compaction on every "
      "recording: %zu of %zu acknowledged uses lost, %d tool runs refused "
      "(%.1f s)\n",
      lost, total, tool_failures, seconds);
  EXPECT_EQ(lost, 0u);
  // All 25 registrations alone are not enough; at least one selection by the tool must have
  // succeeded as well.
  EXPECT_GT(total, size_t{kRegistrations});
  ASSERT_TRUE(offered.ok) << offered.errorMessage;
  ASSERT_FALSE(offered.candidates.empty());
  // Three UTF-16 units, leaving out the final letter, because the test does not fix which of the
  // learned words comes first.
  EXPECT_EQ(offered.candidates[0].substr(0, 3), u"試験語");
}

// The same with both processes killed at random moments, the service
// restarted each round: whatever either acknowledged is on the disk.
TEST(SharedDictionaryTest, KilledAtRandomTheyLoseNothingAcknowledged) {
  TestService service(TAVIO_SERVICE_EXE, L"shared_kills");
  FillPastTheThreshold(service.dictionary_dir());
  // The fixed seed repeats the drawn lifetimes from run to run, though the interleaving of the
  // processes still varies.
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> service_life_ms(300, 2500);
  std::uniform_int_distribution<int> tool_life_ms(100, 2500);
  Counts acknowledged;
  Counts unanswered;  // sent, but the process died before answering
  std::mutex lock;
  int kills = 0;
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(service.Start());
    std::atomic<bool> stop{false};
    std::thread registrations([&, round] {
      RawPipeClient client = service.Connect();
      for (int i = 0; !stop && i < 200; ++i) {
        // The round in the reading keeps pairs distinct across restarts, so a count of 2 can only
        // come from a record written or replayed twice.
        const std::string reading =
            "とうろく" + std::to_string(round) + "の" + std::to_string(i);
        const std::string word = "登録語" + std::to_string(i);
        const std::optional<std::string> answer =
            client.Exchange(EncodeRequest(RequestType::WordRegistration,
                                          reading + "\t" + word, 0),
                            kAnswerTimeoutMs);
        std::lock_guard guard(lock);
        if (answer == EncodeAcknowledgement()) {
          ++acknowledged[{reading, word}];
        } else {
          ++unanswered[{reading, word}];
          break;  // the service is gone
        }
      }
    });
    const auto service_dies =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(service_life_ms(random));
    // The deadline is checked only between tool runs, so the service can outlive it by the length
    // of one: a tool started at 299 ms of a 300 ms life may hold the kill back to about 2.8 s.
    for (int k = 0; std::chrono::steady_clock::now() < service_dies; ++k) {
      const std::string word =
          "試験語" + std::to_string(round) + "の" + std::to_string(k);
      ChildProcess tool;
      ASSERT_TRUE(tool.Start(TAVIO_CONVERT_EXE,
                             {L"--select", L"しけんご", Wide(word)},
                             {{L"TAVIOIME_USER_DICTIONARY_DIR",
                               service.dictionary_dir().wstring()}}));
      // The timeout is the tool's lifetime: a run still going when it expires is killed below.
      // Such a run, or one with a nonzero code, may or may not have reached the log, so its pair
      // goes to unanswered.
      const std::optional<DWORD> code =
          tool.WaitForExit(static_cast<DWORD>(tool_life_ms(random)));
      std::lock_guard guard(lock);
      if (code && *code == 0) {
        ++acknowledged[{"しけんご", word}];
      } else {
        tool.Kill();
        ++kills;
        ++unanswered[{"しけんご", word}];
      }
    }
    // The order matters: killing the service first ends an exchange the thread may be waiting in,
    // stop then keeps it from starting another, and the join comes before stop goes out of scope.
    service.process().Kill();
    ++kills;
    stop = true;
    registrations.join();
  }
  const Counts on_disk =
      ReadLog(service.dictionary_dir() / "user_dictionary.wal");
  size_t lost = 0;
  size_t total = 0;
  for (const auto& [pair, count] : acknowledged) {
    total += count;
    auto found = on_disk.find(pair);
    const uint64_t have = found == on_disk.end() ? 0 : found->second;
    // Only a shortfall is a loss here; the next loop deals with surpluses.
    if (have < count) lost += count - have;
  }
  for (const auto& [pair, count] : on_disk) {
    // rfind from position 0 can match only at the start, so this is a prefix test for the filler
    // readings.
    if (pair.first.rfind("うめ", 0) == 0) {
      EXPECT_EQ(count, 1u) << "a filler pair was counted twice";
      continue;
    }
    // A pair found in neither map gets a limit of 0, so a garbled or invented record fails as
    // surely as a doubled one.
    const uint64_t most =
        (acknowledged.count(pair) ? acknowledged.at(pair) : 0) +
        (unanswered.count(pair) ? unanswered.at(pair) : 0);
    EXPECT_LE(count, most) << pair.first << " " << pair.second;
  }
  std::printf(
      "%d rounds, %d kills of the service and tavio_convert.exe: %zu of %zu "
      "acknowledged uses lost\n",
      kRounds, kills, lost, total);
  EXPECT_EQ(lost, 0u);
  // Without this the test would pass when nothing was ever acknowledged.
  EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace TavioIME
