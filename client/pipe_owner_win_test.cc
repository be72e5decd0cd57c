// The client talks only to a pipe owned by the system, the administrators or
// its own user: a program that took the service's pipe name under another
// account gets nothing the user types.

#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/service_client.h"
#include "testing/client/child_process_win.h"

namespace TavioIME {
namespace {

bool LogHasRequests(const std::wstring& log_path) {
  std::istringstream log(ReadWholeFile(log_path));
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("request ", 0) == 0) return true;
  }
  return false;
}

TEST(PipeOwnerTest, OnlyTrustedOwnersAreSpokenTo) {
  struct Case {
    const wchar_t* owner;  // null: the server's own user (the same as ours)
    bool served;
  };
  const Case cases[] = {
      {nullptr, true},
      {L"S-1-5-18", true},              // LocalSystem: the installed service
      {L"S-1-5-32-544", true},          // the administrators
      {L"S-1-5-21-1-2-3-1001", false},  // some other user
      {L"S-1-1-0", false},              // Everyone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner != nullptr
                     ? std::string(c.owner, c.owner + wcslen(c.owner))
                     : std::string("own user"));
    const std::wstring pipe = UniquePipeName(L"Owner");
    const std::wstring log = UniqueTempPath(L"fake_pipe_server");
    std::vector<std::wstring> arguments = {L"--log=" + log};
    if (c.owner != nullptr)
      arguments.push_back(L"--owner=" + std::wstring(c.owner));
    PipeServerProcess server;
    ASSERT_TRUE(server.Start(BesideThisProgram(L"fake_pipe_server.exe"), pipe,
                             arguments));
    ServiceClient client(pipe);
    // Registrations have the long deadline, so load does not matter here.
    const IpcCandidateResponse r =
        client.Send(RequestType::WordRegistration, "たびお\tタビオ", 0);
    if (c.served) {
      EXPECT_TRUE(r.ok) << r.errorCode << " " << r.errorMessage;
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.errorCode, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
      EXPECT_EQ(r.errorMessage, "failed to connect named pipe");
    }
    server.Kill();  // it holds the log open
    EXPECT_EQ(LogHasRequests(log), c.served) << ReadWholeFile(log);
    DeleteFileW(log.c_str());
  }
}

}  // namespace
}  // namespace TavioIME
