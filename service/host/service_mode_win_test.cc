// The service under the service control manager: registered with sc,
// started and stopped with net, spoken to on its pipe in between.
// TAVIO_SERVICE_EXE names the executable (a Windows path).

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/wire_format.h"
#include "testing/host/service_test_support_win.h"

namespace TavioIME {
namespace {

constexpr DWORD kAnswerTimeoutMs = 20000;

std::wstring ServiceProgram() { return TAVIO_SERVICE_EXE; }

std::string SettingsRequest() {
  return EncodeRequest(RequestType::Settings, "0\t0\t0\t0\t0", 0);
}

// Runs a system tool to its end; its exit code, or -1.
int RunTool(const std::wstring& program,
            const std::vector<std::wstring>& arguments) {
  ChildProcess tool;
  if (!tool.Start(program, arguments, {})) return -1;
  const std::optional<DWORD> code = tool.WaitForExit(120000);
  return code ? static_cast<int>(*code) : -1;
}

std::optional<SERVICE_STATUS_PROCESS> QueryService(const wchar_t* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return std::nullopt;
  SC_HANDLE handle = OpenServiceW(manager, name, SERVICE_QUERY_STATUS);
  std::optional<SERVICE_STATUS_PROCESS> result;
  if (handle) {
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (QueryServiceStatusEx(handle, SC_STATUS_PROCESS_INFO,
                             reinterpret_cast<BYTE*>(&status), sizeof status,
                             &needed)) {
      result = status;
    }
    CloseServiceHandle(handle);
  }
  CloseServiceHandle(manager);
  return result;
}

std::wstring SystemTool(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder) + L"\\" + name;
}

// Wine's service manager leaves the number of the control pipe of the last
// service it started in this value, and a console program's
// StartServiceCtrlDispatcherW then waits about 10 s on that pipe before it
// fails with 1063. The prefix is prepared with a number no pipe has; put it
// back for the other test processes.
void RestoreServiceCurrent() {
  const DWORD unused = 999;
  RegSetKeyValueW(HKEY_LOCAL_MACHINE,
                  L"System\\CurrentControlSet\\Control\\ServiceCurrent",
                  nullptr, REG_DWORD, &unused, sizeof unused);
}

TEST(ServiceModeTest, RunsUnderTheServiceManagerAndStopsWithExitCodeZero) {
  constexpr wchar_t kName[] = L"TavioIME_Service";
  // CTest runs this case alone (RUN_SERIAL): a console service starting
  // meanwhile could take the control pipe meant for this one.
  struct Cleanup {
    ~Cleanup() {
      RunTool(SystemTool(L"sc.exe"), {L"stop", L"TavioIME_Service"});
      RunTool(SystemTool(L"sc.exe"), {L"delete", L"TavioIME_Service"});
      RestoreServiceCurrent();
    }
  } cleanup;
  RunTool(SystemTool(L"sc.exe"), {L"delete", kName});

  const std::wstring pipe = UniqueTestPipeName(L"service");
  ASSERT_EQ(RunTool(SystemTool(L"sc.exe"),
                    {L"create", kName, L"binPath=",
                     ServiceProgram() + L" --test-pipe=" + pipe}),
            0);
  const int started = RunTool(SystemTool(L"net.exe"), {L"start", kName});
  RestoreServiceCurrent();
  ASSERT_EQ(started, 0);

  std::optional<SERVICE_STATUS_PROCESS> status = QueryService(kName);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(status->dwControlsAccepted,
            static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                               FALSE, status->dwProcessId);
  ASSERT_NE(process, nullptr);

  // The warm-up runs after "running" is reported, so the pipe comes later.
  RawPipeClient client;
  ASSERT_EQ(client.ConnectWithin(pipe, 180000), 0u);
  EXPECT_EQ(client.Exchange(SettingsRequest(), kAnswerTimeoutMs),
            EncodeAcknowledgement());

  // Any other control is answered with success and changes nothing.
  {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE handle = OpenServiceW(manager, kName, SERVICE_INTERROGATE);
    SERVICE_STATUS interrogated = {};
    EXPECT_TRUE(
        ControlService(handle, SERVICE_CONTROL_INTERROGATE, &interrogated));
    CloseServiceHandle(handle);
    CloseServiceHandle(manager);
    EXPECT_EQ(client.Exchange(SettingsRequest(), kAnswerTimeoutMs),
              EncodeAcknowledgement());
  }

  // Stopping ends the process even with a client connected.
  EXPECT_EQ(RunTool(SystemTool(L"net.exe"), {L"stop", kName}), 0);
  ASSERT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
  DWORD exit_code = 259;
  GetExitCodeProcess(process, &exit_code);
  CloseHandle(process);
  EXPECT_EQ(exit_code, 0u);
  status = QueryService(kName);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status->dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
}

}  // namespace
}  // namespace TavioIME
