// Tests that hang on purpose, for the watchdog's own test. Disabled, so
// that nothing runs them unless asked by name.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

TEST(WatchdogSubject, DISABLED_Sleeps) { Sleep(INFINITE); }

// Starts a copy of this program that sleeps, says its process id, and
// hangs: the watchdog must end both.
TEST(WatchdogSubject, DISABLED_StartsASleeperAndHangs) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_also_run_disabled_tests "
                         L"--gtest_filter=WatchdogSubject.DISABLED_Sleeps";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION sleeper{};
  ASSERT_TRUE(CreateProcessW(self, command.data(), nullptr, nullptr, FALSE,
                             CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                             &sleeper));
  std::printf("sleeper %lu\n", sleeper.dwProcessId);
  std::fflush(stdout);
  Sleep(INFINITE);
}

}  // namespace
