// A test that hangs must end as a failure that names it, and take the
// programs it started with it, instead of waiting for CTest's timeout.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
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

  const std::string out = subject.Stdout();
  const size_t at = out.find("sleeper ");
  ASSERT_NE(at, std::string::npos) << out;
  const DWORD sleeper_pid =
      static_cast<DWORD>(std::strtoul(out.c_str() + at + 8, nullptr, 10));
  HANDLE sleeper =
      OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, sleeper_pid);
  if (sleeper != nullptr) {  // null: already gone
    const bool ended = WaitForSingleObject(sleeper, 30000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "the program the hung test started still runs";
    if (!ended) TerminateProcess(sleeper, 1);
    CloseHandle(sleeper);
  }
}

}  // namespace
}  // namespace TavioIME
