// The pipe server and service entry from outside: a service executable of
// the build is started on a private pipe and spoken to in raw frames.
// TAVIO_SERVICE_EXE names the executable (a Windows path).

#include <windows.h>
// windows.h first: tlhelp32.h needs its types.
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/wire_format.h"
#include "testing/host/service_test_support_win.h"

namespace TavioIME {
namespace {

constexpr DWORD kAnswerTimeoutMs = 20000;

std::string Header(uint8_t type, uint32_t argument, uint32_t length) {
  std::string out(1, static_cast<char>(type));
  for (uint32_t value : {argument, length}) {
    for (int i = 0; i < 4; ++i)
      out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return out;
}

std::string SettingsRequest() {
  return EncodeRequest(RequestType::Settings, "0\t0\t0\t0\t0", 0);
}

std::string BadRequest(std::string_view message) {
  return EncodeErrorReply(ResponseStatus::BadRequest, message);
}

std::wstring ServiceProgram() { return TAVIO_SERVICE_EXE; }

int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now() - start)
      .count();
}

// One service for every case of the suite (CTest runs each case in a
// process of its own, so each case gets a fresh one there).
class PipeServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new TestService(ServiceProgram(), L"pipe");
    started_ = service_->Start();
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(started_) << "the service did not start";
  }

  static TestService& service() { return *service_; }

  // The service still answers a fresh client.
  static void ExpectServing() {
    RawPipeClient client = service_->Connect();
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.Exchange(SettingsRequest(), kAnswerTimeoutMs),
              EncodeAcknowledgement());
  }

  // Standard error gained nothing while `action` ran and shortly after.
  template <typename Action>
  static void ExpectNoOutput(Action action) {
    Sleep(300);  // lines of earlier connections
    const std::string out = service_->process().Stdout();
    const std::string err = service_->process().Stderr();
    action();
    Sleep(300);
    EXPECT_EQ(service_->process().Stdout(), out);
    EXPECT_EQ(service_->process().Stderr(), err);
  }

  static TestService* service_;
  static bool started_;
};

TestService* PipeServerTest::service_ = nullptr;
bool PipeServerTest::started_ = false;

using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

std::set<std::wstring> ThreadNamesOf(DWORD pid) {
  std::set<std::wstring> names;
  auto get_description = reinterpret_cast<GetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                             "GetThreadDescription")));
  if (!get_description) return names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more;
       more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != pid) continue;
    HANDLE thread =
        OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (!thread) continue;
    wchar_t* description = nullptr;
    if (SUCCEEDED(get_description(thread, &description)) && description) {
      if (*description) names.insert(description);
      LocalFree(description);
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return names;
}

TEST_F(PipeServerTest, PrintsTheListeningLineAndStartsFifteenNamedWorkers) {
  std::string out = service().process().Stdout();
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) {
    out.erase(out.size() - 2, 1);
  }
  EXPECT_EQ(out, std::string(kTestListeningLine) +
                     NarrowAscii(service().pipe()) + "\n");

  std::set<std::wstring> expected;
  for (int n = 1; n <= 15; ++n) {
    expected.insert(L"tavio-pipe-worker-" + std::to_wstring(n));
  }
  // The threads start after the line is printed.
  std::set<std::wstring> workers;
  bool described = false;
  for (int wait = 0; wait < 200 && workers != expected; ++wait) {
    if (wait > 0) Sleep(50);
    workers.clear();
    for (const std::wstring& name : ThreadNamesOf(service().process().pid())) {
      described = true;
      if (name.rfind(L"tavio-pipe-worker-", 0) == 0) workers.insert(name);
    }
  }
  if (!described) GTEST_SKIP() << "thread descriptions are not available";
  EXPECT_EQ(workers, expected);
}

TEST_F(PipeServerTest, BadRequestsAreAnsweredAndTheConnectionGoesOn) {
  struct Case {
    const char* name;
    std::string request;
    std::string response;
  };
  const Case cases[] = {
      {"unknown type", EncodeRequest(static_cast<RequestType>(9), "x", 0),
       EncodeErrorReply(ResponseStatus::UnsupportedType,
                        kUnsupportedRequestType)},
      {"type 0", Header(0, 0, 0),
       EncodeErrorReply(ResponseStatus::UnsupportedType,
                        kUnsupportedRequestType)},
      {"invalid UTF-8", Header(1, 0, 3) + "a\xED\xA0",
       BadRequest(kRequestPayloadNotUtf8)},
      {"invalid UTF-8 with an unknown type", Header(9, 0, 1) + "\xFF",
       BadRequest(kRequestPayloadNotUtf8)},
      {"settings value out of range",
       EncodeRequest(RequestType::Settings, "3\t0\t0\t0\t0", 0),
       BadRequest(kSettingsValueOutOfRange)},
      {"settings payload invalid",
       EncodeRequest(RequestType::Settings, "0\t0\t0\t0", 0),
       BadRequest(kSettingsPayloadInvalid)},
  };
  RawPipeClient client = service().Connect();
  ASSERT_TRUE(client.connected());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client.Exchange(c.request, kAnswerTimeoutMs), c.response);
    EXPECT_EQ(client.Exchange(SettingsRequest(), kAnswerTimeoutMs),
              EncodeAcknowledgement());
  }
}

TEST_F(PipeServerTest, OversizeHeaderIsAnsweredThenTheConnectionClosed) {
  RawPipeClient client = service().Connect();
  ASSERT_TRUE(client.connected());
  // The announced bytes follow; none of them may be taken for a header.
  const std::string announced =
      SettingsRequest() + std::string(4097 - SettingsRequest().size(), 'a');
  ASSERT_TRUE(client.Send(Header(1, 0, 4097) + announced));
  EXPECT_EQ(client.ReceiveResponse(kAnswerTimeoutMs),
            BadRequest(kInputLengthExceedsLimit));
  EXPECT_TRUE(client.WaitUntilClosed(kAnswerTimeoutMs));
  ExpectServing();
}

TEST_F(PipeServerTest, LargestPayloadIsAccepted) {
  RawPipeClient client = service().Connect();
  ASSERT_TRUE(client.connected());
  const std::string settings = "0\t0\t0\t0\t" + std::string(4096 - 8, '0');
  EXPECT_EQ(client.Exchange(EncodeRequest(RequestType::Settings, settings, 0),
                            kAnswerTimeoutMs),
            EncodeAcknowledgement());
}

TEST_F(PipeServerTest, SilentAndStalledClientsAreDroppedWithoutOutput) {
  struct Case {
    const char* name;
    std::string sent;
  };
  const Case cases[] = {
      {"nothing sent", ""},
      {"half a header", SettingsRequest().substr(0, 4)},
      {"header without its payload", SettingsRequest().substr(0, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectNoOutput([&] {
      // The server's window starts when it takes the connection, so our
      // clock starts before we connect: taken after, it would start late by
      // however long a loaded machine keeps us from reading it.
      const auto start = std::chrono::steady_clock::now();
      RawPipeClient client = service().Connect();
      ASSERT_TRUE(client.connected());
      ASSERT_TRUE(client.Send(c.sent));
      EXPECT_TRUE(client.WaitUntilClosed(kAnswerTimeoutMs));
      EXPECT_GE(MillisecondsSince(start), 240);
    });
    ExpectServing();
  }
}

TEST_F(PipeServerTest, NextRequestWithinTheWindowIsServedOnTheSameConnection) {
  RawPipeClient client = service().Connect();
  ASSERT_TRUE(client.connected());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(client.Exchange(SettingsRequest(), kAnswerTimeoutMs),
              EncodeAcknowledgement());
    // A pause, short enough that a loaded machine stays inside the window.
    Sleep(50);
  }
  // Well past the window the connection is gone.
  Sleep(500);
  const bool sent = client.Send(SettingsRequest());
  EXPECT_FALSE(sent && client.ReceiveResponse(kAnswerTimeoutMs));
}

TEST_F(PipeServerTest, HeaderInTwoPartsIsReadAsOne) {
  const std::string request = SettingsRequest();
  {
    RawPipeClient client = service().Connect();
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(request.substr(0, 4)));
    Sleep(50);  // well inside the window, even on a loaded machine
    ASSERT_TRUE(client.Send(request.substr(4)));
    EXPECT_EQ(client.ReceiveResponse(kAnswerTimeoutMs),
              EncodeAcknowledgement());
  }
  {
    // The window counts from the start of the header, not from its last
    // part: a second part well after it finds the connection gone.
    RawPipeClient client = service().Connect();
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(request.substr(0, 4)));
    Sleep(600);
    const bool sent = client.Send(request.substr(4));
    EXPECT_FALSE(sent && client.ReceiveResponse(kAnswerTimeoutMs));
  }
}

TEST_F(PipeServerTest, SixteenClientsAreServedAndASeventeenthFindsThePipeBusy) {
  constexpr int kWorkers = 16;
  struct Client {
    RawPipeClient pipe;
    std::atomic<bool> stop{false};
    std::atomic<bool> connected{false};
    std::atomic<int> answered{0};
    std::thread thread;
  };
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kWorkers; ++i) {
    auto client = std::make_unique<Client>();
    ASSERT_EQ(client->pipe.ConnectWithin(service().pipe(), 10000), 0u) << i;
    client->connected = true;
    Client* c = client.get();
    // Requests every 20 ms keep the connection well inside its window. A
    // thread that the loaded machine stalls past the window is dropped by
    // the server; it connects again, as a real client would.
    c->thread = std::thread([c] {
      while (!c->stop) {
        if (c->pipe.Exchange(SettingsRequest(), kAnswerTimeoutMs) ==
            EncodeAcknowledgement()) {
          ++c->answered;
        } else {
          c->connected = false;
          c->pipe.Close();
          if (c->stop) return;
          if (c->pipe.ConnectWithin(service().pipe(), 10000) != 0) return;
          c->connected = true;
        }
        Sleep(20);
      }
    });
    clients.push_back(std::move(client));
  }
  auto all_connected = [&] {
    for (auto& c : clients) {
      if (!c->connected || c->answered == 0) return false;
    }
    return true;
  };

  // With all sixteen instances taken, the system refuses the seventeenth.
  DWORD refused = 0;
  for (int attempt = 0; attempt < 5 && refused != ERROR_PIPE_BUSY; ++attempt) {
    for (int wait = 0; !all_connected() && wait < 2000; ++wait) Sleep(5);
    RawPipeClient seventeenth;
    refused = seventeenth.Connect(service().pipe());
  }
  EXPECT_EQ(refused, static_cast<DWORD>(ERROR_PIPE_BUSY));

  // One leaves; its instance comes back for the one waiting.
  clients[0]->stop = true;
  clients[0]->thread.join();
  clients[0]->pipe.Close();
  RawPipeClient seventeenth;
  ASSERT_EQ(seventeenth.ConnectWithin(service().pipe(), 10000), 0u);
  EXPECT_EQ(seventeenth.Exchange(SettingsRequest(), kAnswerTimeoutMs),
            EncodeAcknowledgement());

  for (auto& c : clients) {
    c->stop = true;
    if (c->thread.joinable()) c->thread.join();
  }
  for (int i = 0; i < kWorkers; ++i) {
    EXPECT_GT(clients[i]->answered, 0) << i;
  }
}

TEST(ServiceCommandLineTest, EmptyPipeNameEndsTheProgramWithExitCodeOne) {
  TestService service(ServiceProgram(), L"empty");
  ASSERT_TRUE(service.Start({}, {{L"TAVIOIME_TEST_PIPE_NAME", L""}}));
  const std::optional<DWORD> code = service.process().WaitForExit(60000);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1u);
  std::string out = service.process().Stdout();
  EXPECT_TRUE(out == std::string(kTestListeningLine) + "\r\n" ||
              out == std::string(kTestListeningLine) + "\n")
      << out;
  EXPECT_NE(service.process().Stderr().find("Error: "), std::string::npos)
      << service.process().Stderr();
}

TEST(ServiceCommandLineTest, LastNonEmptyTestPipeArgumentWins) {
  const std::wstring first = UniqueTestPipeName(L"first");
  const std::wstring second = UniqueTestPipeName(L"second");
  TestService service(ServiceProgram(), L"env");
  // The arguments override the variable.
  ASSERT_TRUE(service.Start(
      {L"--test-pipe=" + first, L"--test-pipe=" + second, L"--test-pipe="}));
  EXPECT_NE(service.process().Stdout().find(std::string(kTestListeningLine) +
                                            NarrowAscii(second)),
            std::string::npos)
      << service.process().Stdout();
  RawPipeClient client;
  ASSERT_EQ(client.ConnectWithin(second, 10000), 0u);
  EXPECT_EQ(client.Exchange(SettingsRequest(), kAnswerTimeoutMs),
            EncodeAcknowledgement());
  RawPipeClient other;
  EXPECT_EQ(other.Connect(first), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(other.Connect(service.pipe()),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace TavioIME
