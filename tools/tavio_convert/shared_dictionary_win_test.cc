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
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/wire_format.h"
#include "service/host/service_test_support_win.h"

namespace TavioIME {
namespace {

constexpr DWORD kAnswerTimeoutMs = 30000;
constexpr size_t kThreshold = 16777216;

using Counts = std::map<std::pair<std::string, std::string>, uint64_t>;

// Sums the log's records (reading TAB word TAB count LF).
Counts ReadLog(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Counts counts;
  for (std::string line; std::getline(in, line);) {
    const size_t a = line.find('\t');
    const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    counts[{line.substr(0, a), line.substr(a + 1, b - a - 1)}] +=
        std::stoull(line.substr(b + 1));
  }
  return counts;
}

std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), n);
  return wide;
}

TEST(SharedDictionaryTest, ServiceAndToolOnOneFolderLoseNothing) {
  TestService service(TAVIO_SERVICE_EXE, L"shared");
  // Distinct long pairs just past the threshold: the compacted form is as
  // large, so every recording of either process compacts the log first.
  {
    std::ofstream log(service.dictionary_dir() / "user_dictionary.wal",
                      std::ios::binary);
    const std::string filler(700, 'x');
    size_t written = 0;
    for (int n = 0; written < kThreshold + 65536; ++n) {
      const std::string record = "うめ" + std::to_string(n) + "\t埋" +
                                 std::to_string(n) + filler + "\t1\n";
      log << record;
      written += record.size();
    }
  }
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
    EXPECT_EQ(have, count) << pair.first << " " << pair.second;
  }
  std::printf(
      "service + tavio_convert.exe on one folder, compaction on every "
      "recording: %zu of %zu acknowledged uses lost, %d tool runs refused "
      "(%.1f s)\n",
      lost, total, tool_failures, seconds);
  EXPECT_EQ(lost, 0u);
  EXPECT_GT(total, size_t{kRegistrations});
  ASSERT_TRUE(offered.ok) << offered.errorMessage;
  ASSERT_FALSE(offered.candidates.empty());
  EXPECT_EQ(offered.candidates[0].substr(0, 3), u"試験語");
}

}  // namespace
}  // namespace TavioIME
