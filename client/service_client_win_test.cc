// ServiceClient over a real named pipe, against a server in another process.
//
// The cases in ServiceClientAgainstService run against the program named by
// the environment variable TAVIO_CLIENT_TEST_SERVICE (a Windows path, or an
// absolute Unix path under Wine), started with --test-pipe=<a pipe of the
// test's own>; tavio_service.exe qualifies. Without the variable they run
// against fake_pipe_server.exe beside this test. The other cases need a
// server that misbehaves on purpose and always use the fake.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/service_client.h"
#include "testing/client/child_process_win.h"

namespace TavioIME {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// What the scheduler of a shared, loaded machine may add to a deadline:
// still far below the 3 s of a commit, so a client that waits for the wrong
// deadline (or for ever) fails.
constexpr double kSlackMs = 1000;
constexpr auto kWait = std::chrono::seconds(20);

std::wstring ServiceProgram() {
  const char* configured = std::getenv("TAVIO_CLIENT_TEST_SERVICE");
  if (configured != nullptr && *configured != '\0') {
    return WindowsPath(configured);
  }
  return BesideThisProgram(L"fake_pipe_server.exe");
}

std::wstring FakeServer() { return BesideThisProgram(L"fake_pipe_server.exe"); }

// The "request TYPE PAYLOAD" and "connect" lines of the fake server's log.
std::vector<std::string> LogLines(const std::wstring& log_path) {
  std::vector<std::string> lines;
  std::istringstream log(ReadWholeFile(log_path));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Requests(const std::wstring& log_path) {
  std::vector<std::string> requests;
  for (const std::string& line : LogLines(log_path)) {
    if (line.rfind("request ", 0) == 0) requests.push_back(line.substr(8));
  }
  return requests;
}

int Connections(const std::wstring& log_path) {
  int count = 0;
  for (const std::string& line : LogLines(log_path)) count += line == "connect";
  return count;
}

bool WaitForRequests(const std::wstring& log_path, size_t count) {
  const auto end = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < end) {
    if (Requests(log_path).size() >= count) return true;
    Sleep(2);
  }
  return false;
}

// A client whose keyboard deadline is 2 s instead of 8 ms: enough for any
// loaded machine, so an exchange that still misses it is a fault. The real
// deadline is checked below with a service that never answers, and its
// speed in bench/client_round_trip_win.cc.
std::unique_ptr<ServiceClient> PatientClient(const std::wstring& pipe) {
  return std::make_unique<ServiceClient>(
      pipe, ClientDeadlines{.keyboardNs = 2'000'000'000});
}

class PipeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    server_.Kill();  // it holds the log open
    if (HasFailure()) {
      std::printf("fake server log:\n%s", ReadWholeFile(log_).c_str());
    }
    DeleteFileW(log_.c_str());
  }

  // Starts the fake server on this test's pipe with `arguments`, logging.
  [[nodiscard]] bool StartFake(std::vector<std::wstring> arguments = {}) {
    arguments.push_back(L"--log=" + log_);
    return server_.Start(FakeServer(), pipe_, arguments);
  }

  const std::wstring pipe_ = UniquePipeName(L"Client");
  const std::wstring log_ = UniqueTempPath(L"fake_pipe_server");
  PipeServerProcess server_;
};

// ---- Against the service (or its stand-in) ----

using ServiceClientAgainstService = PipeTest;

TEST_F(ServiceClientAgainstService, AnswersCandidateRequests) {
  ASSERT_TRUE(server_.Start(ServiceProgram(), pipe_));
  const std::unique_ptr<ServiceClient> patient = PatientClient(pipe_);
  ServiceClient& client = *patient;

  const IpcCandidateResponse sent =
      client.Send(RequestType::Candidates, "kanji", 0);
  EXPECT_TRUE(sent.ok) << sent.errorCode << " " << sent.errorMessage;
  EXPECT_EQ(sent.errorCode, 0u);
  EXPECT_THAT(sent.candidates, Not(IsEmpty()));
  EXPECT_LE(sent.candidates.size(), 5u);
  EXPECT_GE(sent.pageCount, 1);
  EXPECT_GT(sent.elapsedMs, 0.0);

  ASSERT_TRUE(client.Start());
  std::promise<IpcCandidateResponse> queued;
  ASSERT_TRUE(client.EnqueueCandidates(
      "kanji", 0, [&](const IpcCandidateResponse& r) { queued.set_value(r); }));
  auto future = queued.get_future();
  ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
  const IpcCandidateResponse r = future.get();
  EXPECT_TRUE(r.ok) << r.errorCode << " " << r.errorMessage;
  EXPECT_EQ(r.candidates, sent.candidates);
}

TEST_F(ServiceClientAgainstService, ReconnectsAfterTheServiceRestarted) {
  ASSERT_TRUE(server_.Start(ServiceProgram(), pipe_));
  const std::unique_ptr<ServiceClient> patient = PatientClient(pipe_);
  ServiceClient& client = *patient;
  const IpcCandidateResponse before =
      client.Send(RequestType::Candidates, "kanji", 0);
  ASSERT_TRUE(before.ok) << before.errorCode << " " << before.errorMessage;

  // The kept-open connection now leads nowhere; the client finds out on its
  // next exchange (a broken-pipe error) and retries on a fresh connection to
  // the new instance.
  server_.Kill();
  ASSERT_TRUE(server_.Start(ServiceProgram(), pipe_));
  const IpcCandidateResponse after =
      client.Send(RequestType::Candidates, "kanji", 0);
  EXPECT_TRUE(after.ok) << after.errorCode << " " << after.errorMessage;
  EXPECT_EQ(after.candidates, before.candidates);
}

// ---- Against the fake server ----

using ServiceClientPipe = PipeTest;

TEST_F(ServiceClientPipe, ServiceNotRunningFailsAtOnce) {
  ServiceClient client(pipe_);
  const IpcCandidateResponse r =
      client.Send(RequestType::Candidates, "kanji", 0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorCode, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(r.errorMessage, "failed to connect named pipe");
  EXPECT_LT(r.elapsedMs, 8 + kSlackMs);
}

TEST_F(ServiceClientPipe, ServiceThatNeverAnswersTimesOutAtTheDeadline) {
  ASSERT_TRUE(StartFake({L"--mode=hang"}));
  ServiceClient client(pipe_);
  const IpcCandidateResponse r =
      client.Send(RequestType::Candidates, "kanji", 0);
  EXPECT_EQ(r.errorCode, static_cast<uint32_t>(ERROR_TIMEOUT));
  EXPECT_EQ(r.errorMessage, "failed to read named pipe response header");
  EXPECT_GE(r.elapsedMs, 7.5);
  EXPECT_LT(r.elapsedMs, 8 + kSlackMs);
  EXPECT_EQ(Connections(log_), 1);  // a timeout is not retried
}

// Each connection keeps one I/O event and one deadline timer: after a
// timeout the next exchange connects again, with objects of its own, and
// still waits exactly until its own deadline.
TEST_F(ServiceClientPipe, EveryTimeoutEndsAtItsOwnDeadline) {
  ASSERT_TRUE(StartFake({L"--mode=hang"}));
  ServiceClient client(pipe_);
  for (int i = 0; i < 3; ++i) {
    const IpcCandidateResponse r =
        client.Send(RequestType::Candidates, "kanji", 0);
    EXPECT_EQ(r.errorCode, static_cast<uint32_t>(ERROR_TIMEOUT)) << i;
    EXPECT_GE(r.elapsedMs, 7.5) << i;
    EXPECT_LT(r.elapsedMs, 8 + kSlackMs) << i;
  }
  EXPECT_TRUE(WaitForRequests(log_, 3));
  EXPECT_EQ(Connections(log_), 3);
}

TEST_F(ServiceClientPipe, OversizedResponseIsRefusedWithoutReadingIt) {
  ASSERT_TRUE(StartFake({L"--mode=oversize"}));
  const std::unique_ptr<ServiceClient> patient = PatientClient(pipe_);
  ServiceClient& client = *patient;
  const int sends = 2;
  for (int i = 0; i < sends; ++i) {
    // The fake sends the header alone: a client that waited for the
    // payload would time out (1460) every time instead.
    const IpcCandidateResponse r =
        client.Send(RequestType::Candidates, "kanji", 0);
    EXPECT_EQ(r.errorCode, 13u);
    EXPECT_EQ(r.errorMessage, "named pipe response payload exceeds limit");
  }
  // Each refusal dropped the connection.
  EXPECT_TRUE(WaitForRequests(log_, static_cast<size_t>(sends)));
  EXPECT_EQ(Connections(log_), sends);
}

TEST_F(ServiceClientPipe, ConnectionClosedByTheServiceIsRetriedOnce) {
  ASSERT_TRUE(StartFake({L"--mode=close"}));
  ServiceClient client(pipe_);
  const IpcCandidateResponse r =
      client.Send(RequestType::Selection, "kanji\t漢字", 0);
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.errorCode, ::testing::AnyOf(109u, 233u));
  EXPECT_EQ(r.errorMessage, "failed to read named pipe response header");
  EXPECT_TRUE(WaitForRequests(log_, 2));
  EXPECT_EQ(Connections(log_), 2);
  EXPECT_THAT(Requests(log_), ElementsAre("2 kanji\t漢字", "2 kanji\t漢字"));
}

TEST_F(ServiceClientPipe, MalformedResponseIsRefused) {
  ASSERT_TRUE(StartFake({L"--mode=malformed"}));
  const std::unique_ptr<ServiceClient> patient = PatientClient(pipe_);
  const IpcCandidateResponse r =
      patient->Send(RequestType::Candidates, "kanji", 0);
  EXPECT_EQ(r.errorCode, 13u);
  EXPECT_EQ(r.errorMessage, "response candidate count exceeds limit");
}

// Many exchanges of different sizes on one connection reuse its event and
// timer; none sees a completion or a deadline left from the one before.
TEST_F(ServiceClientPipe, ManyExchangesShareOneConnection) {
  ASSERT_TRUE(StartFake());
  const std::unique_ptr<ServiceClient> patient = PatientClient(pipe_);
  ServiceClient& client = *patient;
  for (size_t i = 1; i <= 40; ++i) {
    const std::string reading(i * 97 % 4096 + 1,
                              static_cast<char>('a' + i % 26));
    const IpcCandidateResponse r = client.Send(
        i % 2 ? RequestType::Candidates : RequestType::DefaultCommit, reading,
        0);
    ASSERT_TRUE(r.ok) << i << ": " << r.errorCode << " " << r.errorMessage;
    EXPECT_THAT(r.candidates,
                ElementsAre(std::u16string(reading.begin(), reading.end())))
        << i;
  }
  EXPECT_EQ(Connections(log_), 1);
}

TEST_F(ServiceClientPipe, LargestRequestAndEchoGoThrough) {
  ASSERT_TRUE(StartFake());
  const std::unique_ptr<ServiceClient> patient = PatientClient(pipe_);
  ServiceClient& client = *patient;
  const std::string reading(4096, 'a');
  const IpcCandidateResponse r =
      client.Send(RequestType::Candidates, reading, 0);
  ASSERT_TRUE(r.ok) << r.errorCode << " " << r.errorMessage;
  EXPECT_THAT(r.candidates, ElementsAre(std::u16string(4096, u'a')));
  const IpcCandidateResponse refused =
      client.Send(RequestType::Candidates, reading + "a", 0);
  EXPECT_EQ(refused.errorCode, 13u);
  EXPECT_EQ(refused.errorMessage, "named pipe request payload exceeds limit");
  EXPECT_EQ(Requests(log_).back(), "1 " + reading);
}

TEST_F(ServiceClientPipe, StopSendsQueuedSelectionsFirst) {
  ASSERT_TRUE(StartFake({L"--delay-ms=300", L"--delay-type=2"}));
  ServiceClient client(pipe_);
  ASSERT_TRUE(client.Start());
  ASSERT_TRUE(client.EnqueueSelection("kanji", "漢字"));
  ASSERT_TRUE(WaitForRequests(log_, 1));
  ASSERT_TRUE(client.EnqueueSelection("kanji", "感じ"));  // still queued
  client.Stop();
  EXPECT_THAT(Requests(log_), ElementsAre("2 kanji\t漢字", "2 kanji\t感じ"));
}

TEST_F(ServiceClientPipe, OlderQueuedCandidatesAreSupersededAtOnce) {
  ASSERT_TRUE(StartFake({L"--delay-ms=500", L"--delay-type=2"}));
  const std::unique_ptr<ServiceClient> patient = PatientClient(pipe_);
  ServiceClient& client = *patient;
  ASSERT_TRUE(client.Start());
  ASSERT_TRUE(client.EnqueueSelection("slow", "遅い"));
  ASSERT_TRUE(WaitForRequests(log_, 1));  // in flight for 500 ms

  struct Seen {
    bool called = false;
    IpcCandidateResponse response;
    std::thread::id thread;
  };
  Seen first, second;
  auto record = [](Seen* seen) {
    return [seen](const IpcCandidateResponse& r) {
      seen->called = true;
      seen->response = r;
      seen->thread = std::this_thread::get_id();
    };
  };
  std::promise<IpcCandidateResponse> last;
  ASSERT_TRUE(client.EnqueueCandidates("a", 0, record(&first)));
  ASSERT_TRUE(client.EnqueueSelection("kept", "残る"));
  ASSERT_TRUE(client.EnqueueCandidates("b", 0, record(&second)));
  EXPECT_TRUE(first.called);
  ASSERT_TRUE(client.EnqueueCandidates(
      "c", 0, [&](const IpcCandidateResponse& r) { last.set_value(r); }));
  EXPECT_TRUE(second.called);
  // Both answered on this thread while the slow exchange still runs.
  EXPECT_EQ(Requests(log_).size(), 1u);
  for (const Seen* seen : {&first, &second}) {
    EXPECT_EQ(seen->thread, std::this_thread::get_id());
    EXPECT_EQ(seen->response.errorCode, 1223u);
    EXPECT_EQ(seen->response.errorMessage, "request superseded by newer input");
  }

  auto future = last.get_future();
  ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
  const IpcCandidateResponse r = future.get();
  EXPECT_TRUE(r.ok) << r.errorCode << " " << r.errorMessage;
  EXPECT_THAT(r.candidates, ElementsAre(u"c"));
  client.Stop();
  EXPECT_THAT(Requests(log_),
              ElementsAre("2 slow\t遅い", "2 kept\t残る", "1 c"));
}

}  // namespace
}  // namespace TavioIME
