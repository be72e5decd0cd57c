#include "service/host/worker_thread_win.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(PollTimerTest, SleepsAndKeepsWorkingAfterManySleeps) {
  PollTimer timer;
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < 20; ++i) timer.SleepOneMillisecond();
  QueryPerformanceCounter(&end);
  // Each sleep lasts at least about a millisecond (how much longer is a
  // matter for bench/pipe_load_bench_win.cc, not a test).
  const double elapsed_ms = 1000.0 *
                            static_cast<double>(end.QuadPart - start.QuadPart) /
                            static_cast<double>(frequency.QuadPart);
  EXPECT_GE(elapsed_ms, 15.0);
}

}  // namespace
}  // namespace TavioIME
