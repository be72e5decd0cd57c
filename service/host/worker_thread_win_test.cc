#include "service/host/worker_thread_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace TavioIME {
namespace {

using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

struct Observed {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ULONG_PTR stack_bytes = 0;
  std::wstring name;
  bool described = false;
};

TEST(StartDetachedThreadTest, RunsTheBodyNamedAndWithTheGivenStack) {
  Observed observed;
  const DWORD started =
      StartDetachedThread(L"tavio-pipe-worker-7", 262144, [&observed] {
        ULONG_PTR low = 0, high = 0;
        GetCurrentThreadStackLimits(&low, &high);
        observed.stack_bytes = high - low;
        auto get_description = reinterpret_cast<GetThreadDescriptionFn>(
            reinterpret_cast<void*>(GetProcAddress(
                GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
        wchar_t* description = nullptr;
        if (get_description &&
            SUCCEEDED(get_description(GetCurrentThread(), &description))) {
          observed.described = true;
          observed.name = description;
          LocalFree(description);
        }
        SetEvent(observed.done);
      });
  ASSERT_EQ(started, 0u);
  ASSERT_EQ(WaitForSingleObject(observed.done, 30000), WAIT_OBJECT_0);
  CloseHandle(observed.done);
  // A reservation, not a commit size: without the flag the reservation
  // would be the executable's default (2 MiB). Windows reserves exactly the
  // size asked for; Wine never reserves less than 1 MiB.
  EXPECT_TRUE(observed.stack_bytes == 262144u ||
              observed.stack_bytes == 1048576u)
      << observed.stack_bytes;
  if (!observed.described) GTEST_SKIP() << "no thread descriptions here";
  EXPECT_EQ(observed.name, L"tavio-pipe-worker-7");
}

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// The median of `count` single sleeps, in milliseconds.
double MedianSleepMs(PollTimer& timer, int count) {
  std::vector<double> sleeps;
  for (int i = 0; i < count; ++i) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    timer.SleepOneMillisecond();
    QueryPerformanceCounter(&end);
    sleeps.push_back(Milliseconds(start, end));
  }
  std::nth_element(sleeps.begin(), sleeps.begin() + count / 2, sleeps.end());
  return sleeps[count / 2];
}

TEST(PollTimerTest, SleepsAndKeepsWorkingAfterManySleeps) {
  PollTimer timer;
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < 20; ++i) timer.SleepOneMillisecond();
  QueryPerformanceCounter(&end);
  // Each sleep lasts at least about a millisecond.
  EXPECT_GE(Milliseconds(start, end), 15.0);
}

TEST(PollTimerTest, ASleepIsFarShorterThanATimerTick) {
  // A plain Sleep(1) lasts a whole 15.6 ms tick: every median of such sleeps
  // is about 15.6 ms. A loaded machine delays some wake-ups, rarely most of
  // them, and never three measurements in a row; how long the sleeps last
  // exactly is for bench/pipe_load_bench_win.cc.
  PollTimer timer;
  double best = 1e9;
  for (int round = 0; round < 3 && best >= 8.0; ++round) {
    best = std::min(best, MedianSleepMs(timer, 41));
  }
  EXPECT_LT(best, 8.0) << "median sleep of the best of three rounds";
}

}  // namespace
}  // namespace TavioIME
