// Clients that stop reading their responses: no worker waits on them for
// longer than the framed-read window, so every other client is still
// served. The figures are printed; the bounds are loose on purpose (the
// machine running the tests may be heavily loaded).

#include <windows.h>
// windows.h first.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/wire_format.h"
#include "testing/host/service_test_support_win.h"

namespace TavioIME {
namespace {

constexpr DWORD kAnswerTimeoutMs = 20000;

std::string HeaderAnnouncing(uint32_t length) {
  std::string out(1, static_cast<char>(RequestType::Settings));
  out.append(4, '\0');  // argument
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((length >> (8 * i)) & 0xFF);
  return out;
}

std::string SettingsRequest() {
  return EncodeRequest(RequestType::Settings, "0\t0\t0\t0\t0", 0);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// Runs `send` on a thread of its own and waits up to 30 s for it to end;
// false when it is still stuck (it is then left behind, detached).
bool EndsWithin30s(std::function<void()> send) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([send = std::move(send), done] {
    send();
    *done = true;
  });
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!*done && std::chrono::steady_clock::now() < give_up) Sleep(10);
  if (!*done) {
    thread.detach();
    return false;
  }
  thread.join();
  return true;
}

class PipeStallTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.Start()); }

  // A fresh client is served: connects (waiting while every instance is
  // busy) and gets its answer.
  void ExpectAFreshClientServed(const char* what,
                                std::chrono::steady_clock::time_point since) {
    RawPipeClient client;
    ASSERT_EQ(client.ConnectWithin(service_.pipe(), kAnswerTimeoutMs), 0u)
        << "every worker is still held";
    EXPECT_EQ(client.Exchange(SettingsRequest(), kAnswerTimeoutMs),
              EncodeAcknowledgement());
    const double seconds = SecondsSince(since);
    std::printf("%s: the next client was served %.3f s after the stall\n", what,
                seconds);
    // Far past the server's windows, which free a worker within a second on
    // a quiet machine; loose enough for a loaded one (10 s was seen). A
    // server without the windows never frees the worker at all.
    EXPECT_LT(seconds, 30.0);
  }

  TestService service_{TAVIO_SERVICE_EXE, L"stall"};
};

TEST_F(PipeStallTest,
       SixteenClientsThatNeverReadAreDroppedAndASeventeenthIsServed) {
  std::vector<RawPipeClient> stalled(16);
  for (RawPipeClient& client : stalled) {
    ASSERT_EQ(client.ConnectWithin(service_.pipe(), kAnswerTimeoutMs), 0u);
    // Answered with "input length exceeds limit", which is never read.
    ASSERT_TRUE(client.Send(HeaderAnnouncing(0xFFFFFFFFu)));
  }
  ExpectAFreshClientServed("16 clients not reading",
                           std::chrono::steady_clock::now());
}

TEST_F(PipeStallTest, PipelinedClientThatNeverReadsIsDropped) {
  RawPipeClient client;
  ASSERT_EQ(client.ConnectWithin(service_.pipe(), kAnswerTimeoutMs), 0u);
  // Far more answers than the pipe's 8 KiB buffer holds.
  std::string requests;
  for (int i = 0; i < 3000; ++i) requests += SettingsRequest();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(EndsWithin30s([&client, &requests] {
    (void)client.Send(requests);
  })) << "the client's write and the server's write wait on each other";
  ExpectAFreshClientServed("pipelined client not reading", start);
}

TEST_F(PipeStallTest, OversizeFrameWithItsPayloadDoesNotDeadlock) {
  RawPipeClient client;
  ASSERT_EQ(client.ConnectWithin(service_.pipe(), kAnswerTimeoutMs), 0u);
  const std::string frame = HeaderAnnouncing(8192) + std::string(8192, 'a');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(EndsWithin30s([&client, &frame] { (void)client.Send(frame); }))
      << "the client's write and the server's flush wait on each other";
  ExpectAFreshClientServed("oversize frame with payload", start);
}

}  // namespace
}  // namespace TavioIME
