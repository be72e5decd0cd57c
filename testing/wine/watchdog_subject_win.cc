// Tests that hang on purpose, for the watchdog's own test. Disabled, so
// that nothing runs them unless asked by name.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr wchar_t kSleeperEvent[] = L"TAVIO_WATCHDOG_SLEEPER_EVENT";

TEST(WatchdogSubject, DISABLED_Sleeps) { Sleep(INFINITE); }

// Waits on the event named in the environment until someone sets it; the
// event lives exactly as long as this process does, so the watchdog's test
// can see it end without a process id (Wine reuses those at once).
TEST(WatchdogSubject, DISABLED_WaitsOnItsEvent) {
  wchar_t name[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(kSleeperEvent, name, MAX_PATH), 0u);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name);
  ASSERT_NE(event, nullptr);
  WaitForSingleObject(event, INFINITE);
}

// Starts a copy of this program that waits on an event of its own, says
// the event's name once the copy has made it, and hangs: the watchdog must
// end both.
TEST(WatchdogSubject, DISABLED_StartsASleeperAndHangs) {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const std::wstring name = L"tavio-watchdog-sleeper-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(now.QuadPart);
  ASSERT_TRUE(SetEnvironmentVariableW(kSleeperEvent, name.c_str()));
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command =
      L"\"" + std::wstring(self) +
      L"\" --gtest_also_run_disabled_tests "
      L"--gtest_filter=WatchdogSubject.DISABLED_WaitsOnItsEvent";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION sleeper{};
  ASSERT_TRUE(CreateProcessW(self, command.data(), nullptr, nullptr, FALSE,
                             CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                             &sleeper));
  CloseHandle(sleeper.hThread);
  CloseHandle(sleeper.hProcess);
  for (;;) {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    if (event != nullptr) {
      CloseHandle(event);  // ours must not keep it alive
      break;
    }
    Sleep(10);
  }
  std::printf("sleeper %ls\n", name.c_str());
  std::fflush(stdout);
  Sleep(INFINITE);
}

}  // namespace
