// Tests that hang on purpose, for the watchdog's own test. Disabled, so
// that nothing runs them unless asked by name.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The inherited handle of the sleeper's event, as a number.
constexpr wchar_t kSleeperEvent[] = L"TAVIO_WATCHDOG_SLEEPER_EVENT";

TEST(WatchdogSubject, DISABLED_Sleeps) { Sleep(INFINITE); }

// Waits on the event it inherited (named in the environment by its handle)
// until someone sets it.
TEST(WatchdogSubject, DISABLED_WaitsOnItsEvent) {
  wchar_t value[32] = {};
  ASSERT_GT(GetEnvironmentVariableW(kSleeperEvent, value, 32), 0u);
  const auto event = reinterpret_cast<HANDLE>(
      static_cast<uintptr_t>(std::wcstoull(value, nullptr, 10)));
  WaitForSingleObject(event, INFINITE);
}

// Starts a copy of this program that waits on a named event it inherits,
// says the event's name, and hangs: the watchdog must end both. The event
// is the sleeper's from its creation on (this program's handle is closed),
// so it lives exactly as long as the sleeper, however slowly that starts,
// and the watchdog's test can see it end without a process id (Wine reuses
// those at once).
TEST(WatchdogSubject, DISABLED_StartsASleeperAndHangs) {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const std::wstring name = L"tavio-watchdog-sleeper-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(now.QuadPart);
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, name.c_str());
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(SetEnvironmentVariableW(
      kSleeperEvent,
      std::to_wstring(reinterpret_cast<uintptr_t>(event)).c_str()));
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command =
      L"\"" + std::wstring(self) +
      L"\" --gtest_also_run_disabled_tests "
      L"--gtest_filter=WatchdogSubject.DISABLED_WaitsOnItsEvent";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION sleeper{};
  const BOOL started =
      CreateProcessW(self, command.data(), nullptr, nullptr, TRUE,
                     DETACHED_PROCESS, nullptr, nullptr, &startup, &sleeper);
  CloseHandle(event);  // ours must not keep it alive
  ASSERT_TRUE(started);
  CloseHandle(sleeper.hThread);
  CloseHandle(sleeper.hProcess);
  std::printf("sleeper %ls\n", name.c_str());
  std::fflush(stdout);
  Sleep(INFINITE);
}

}  // namespace
