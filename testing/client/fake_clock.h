#ifndef TAVIOIME_TESTING_CLIENT_FAKE_CLOCK_H_
#define TAVIOIME_TESTING_CLIENT_FAKE_CLOCK_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

#include "client/clock.h"

namespace TavioIME {

// A clock that moves only when told to, so deadlines are exact in tests.
// Thread-safe.
class FakeClock final : public Clock {
 public:
  int64_t NowNs() override;

  void Advance(int64_t ns);
  // Moves forward to `ns`; never backwards.
  void AdvanceTo(int64_t ns);

  // Waits until `thread` has read the clock at least once: lets a test know
  // that another thread has entered a call (each Send reads the clock first).
  [[nodiscard]] bool WaitForReader(std::thread::id thread,
                                   std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable read_;
  int64_t now_ = 1'000'000'000;
  std::set<std::thread::id> readers_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TESTING_CLIENT_FAKE_CLOCK_H_
