// A test that hangs must end as a failure that names it, and take the
// programs it started with it, instead of waiting for CTest's timeout.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "testing/client/child_process_win.h"

namespace TavioIME {
namespace {

TEST(WatchdogTest, HungTestEndsTheProgramNamingItAndEndsWhatItStarted) {
  ChildProcess subject;
  ASSERT_TRUE(subject.Start(
      BesideThisProgram(L"watchdog_subject.exe"),
      {L"--gtest_also_run_disabled_tests",
       L"--gtest_filter=WatchdogSubject.DISABLED_StartsASleeperAndHangs",
       L"--tavio_watchdog_seconds=3"}));
  const std::optional<DWORD> code = subject.Wait(std::chrono::seconds(120));
  ASSERT_TRUE(code.has_value()) << "the watchdog never fired";
  EXPECT_EQ(*code, 70u);
  EXPECT_NE(subject.Stderr().find(
                "watchdog: WatchdogSubject.DISABLED_StartsASleeperAndHangs "
                "is still running after 3 s"),
            std::string::npos)
      << subject.Stderr();

  // The sleeper's event lives as long as the sleeper does.
  const std::string out = subject.Stdout();
  const size_t at = out.find("sleeper ");
  ASSERT_NE(at, std::string::npos) << out;
  const size_t end = out.find_first_of("\r\n", at);
  const std::string name_ascii = out.substr(at + 8, end - (at + 8));
  const std::wstring name(name_ascii.begin(), name_ascii.end());
  HANDLE event = nullptr;
  for (int waited_ms = 0; (event = OpenEventW(EVENT_MODIFY_STATE, FALSE,
                                              name.c_str())) != nullptr &&
                          waited_ms < 30000;
       waited_ms += 50) {
    CloseHandle(event);
    Sleep(50);
  }
  EXPECT_EQ(event, nullptr) << "the program the hung test started still runs";
  if (event != nullptr) {
    SetEvent(event);  // lets it end
    CloseHandle(event);
  }
}

}  // namespace
}  // namespace TavioIME
