/*
 * Hands out a nanosecond count that moves only through the two advance methods, and records under
 * the same mutex which threads have read it, so a test can wait for another thread's first read.
 */
#include "testing/client/fake_clock.h"

namespace TavioIME {

int64_t FakeClock::NowNs() {
  std::lock_guard<std::mutex> lock(mutex_);
  // insert yields true only for a thread's first read, so later reads wake no waiter.
  if (readers_.insert(std::this_thread::get_id()).second) read_.notify_all();
  return now_;
}

void FakeClock::Advance(int64_t ns) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += ns;
}

void FakeClock::AdvanceTo(int64_t ns) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ns > now_) now_ = ns;
}

bool FakeClock::WaitForReader(std::thread::id thread,
                              std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return read_.wait_for(lock, timeout,
                        [&] { return readers_.count(thread) != 0; });
}

}  // namespace TavioIME
