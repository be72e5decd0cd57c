#ifndef TAVIOIME_SERVICE_HOST_WORKER_THREAD_WIN_H_
#define TAVIOIME_SERVICE_HOST_WORKER_THREAD_WIN_H_

// Threads and short sleeps for the pipe workers.

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

namespace TavioIME {

// Starts `body` on a thread of its own and closes the handle at once, so
// nobody waits for it. The thread carries `name` as its description (where
// the system has SetThreadDescription) from before it runs, and a stack
// reservation of `stack_bytes`. Returns 0 or the system's error code.
[[nodiscard]] DWORD StartDetachedThread(const std::wstring& name,
                                        size_t stack_bytes,
                                        std::function<void()> body);

// Sleeps of about one millisecond for one thread's poll loop. A plain
// Sleep(1) lasts a whole timer tick, 15.6 ms by default, which would make
// every poll far longer than the clients wait for an answer. Uses a
// high-resolution waitable timer; where the system has none, raises the
// timer resolution of the process to 1 ms once (timeBeginPeriod) and uses
// Sleep(1).
class PollTimer {
 public:
  PollTimer();
  ~PollTimer();
  PollTimer(const PollTimer&) = delete;
  PollTimer& operator=(const PollTimer&) = delete;

  void SleepOneMillisecond();
  [[nodiscard]] bool high_resolution() const { return timer_ != nullptr; }

 private:
  void FallBack();

  HANDLE timer_ = nullptr;
};

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_HOST_WORKER_THREAD_WIN_H_
