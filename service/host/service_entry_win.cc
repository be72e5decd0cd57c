#include "service/host/service_entry_win.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/host/service_options.h"

namespace TavioIME {
namespace {

constexpr DWORD kPendingWaitHintMs = 3000;

std::function<SystemError()>* g_run_server = nullptr;
// Set once by the service main before any control can arrive.
std::atomic<SERVICE_STATUS_HANDLE> g_status{nullptr};

void ReportStatus(DWORD state, DWORD controls, DWORD wait_hint_ms) {
  SERVICE_STATUS status = {};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = controls;
  status.dwWin32ExitCode = NO_ERROR;
  status.dwServiceSpecificExitCode = 0;
  status.dwCheckPoint = 0;
  status.dwWaitHint = wait_hint_ms;
  SetServiceStatus(g_status.load(), &status);
}

// Ends the process with exit code 0, standard output flushed. The workers
// hold nothing that needs an orderly end: every acknowledged user word is
// already on disk.
[[noreturn]] void EndProcess() {
  std::fflush(stdout);
  ExitProcess(0);
}

// Reports "stopped" once the control handler has returned its answer.
// With every service of the process stopped, the dispatcher returns on the
// main thread, which ends the process; should it not, the process ends
// here after the wait hint.
DWORD WINAPI FinishStop(void*) {
  ReportStatus(SERVICE_STOPPED, 0, 0);
  Sleep(kPendingWaitHintMs);
  EndProcess();
}

DWORD WINAPI HandleControl(DWORD control, DWORD, void*, void*) {
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN) {
    return NO_ERROR;
  }
  if (!g_status.load()) EndProcess();
  ReportStatus(SERVICE_STOP_PENDING, 0, kPendingWaitHintMs);
  // Ending the process in here would lose this control's answer, and the
  // service manager would fail the stop with a broken pipe although the
  // service did stop. So the rest happens on a thread of its own, right
  // after the answer has gone.
  if (HANDLE finish =
          CreateThread(nullptr, 0, FinishStop, nullptr, 0, nullptr)) {
    CloseHandle(finish);
    return NO_ERROR;
  }
  ReportStatus(SERVICE_STOPPED, 0, 0);
  EndProcess();
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  SERVICE_STATUS_HANDLE status =
      RegisterServiceCtrlHandlerExW(kServiceName, HandleControl, nullptr);
  if (!status) return;
  g_status.store(status);
  ReportStatus(SERVICE_START_PENDING, 0, kPendingWaitHintMs);
  ReportStatus(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN,
               0);
  // The server returns only with an error, which a service cannot show.
  (void)(*g_run_server)();
  ReportStatus(SERVICE_STOPPED, 0, 0);
}

int Fail(const SystemError& error) {
  const std::string line = "Error: " + error.Describe() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return 1;
}

}  // namespace

int RunServiceProcess(int argc, wchar_t** argv,
                      std::function<SystemError()> run_server,
                      const std::function<void()>& prepare) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view argument(argv[i]);
    arguments.emplace_back(argument.begin(), argument.end());
  }
  std::vector<std::u16string_view> views(arguments.begin(), arguments.end());
  if (const auto pipe = TestPipeFromArguments(views)) {
    const std::wstring variable(kTestPipeVariable.begin(),
                                kTestPipeVariable.end());
    const std::wstring value(pipe->begin(), pipe->end());
    if (!SetEnvironmentVariableW(variable.c_str(), value.c_str())) {
      return Fail(SystemError{
          GetLastError(), "setting TAVIOIME_TEST_PIPE_NAME from --test-pipe="});
    }
  }

  g_run_server = &run_server;
  if (prepare) prepare();
  SERVICE_TABLE_ENTRYW table[] = {
      {const_cast<wchar_t*>(kServiceName), ServiceMain},
      {nullptr, nullptr},
  };
  if (StartServiceCtrlDispatcherW(table)) {
    // Every service of the process has stopped; the pipe workers may still
    // be running, so the process ends here rather than through exit().
    EndProcess();
  }
  const DWORD code = GetLastError();
  if (code != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
    return Fail(SystemError{code, "starting the service control dispatcher"});
  }
  // Not started by the service control manager: serve in the console.
  return Fail(run_server());
}

}  // namespace TavioIME
