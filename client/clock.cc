/*
 * Reads std::chrono's steady clock through one shared, stateless object.
 */
#include "client/clock.h"

#include <chrono>

namespace TavioIME {
namespace {

class SteadyClockImpl final : public Clock {
 public:
  int64_t NowNs() override {
    // The library chooses the tick length, hence the cast.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

Clock& SteadyClock() {
  // Built on the first call, even if threads race.
  static SteadyClockImpl clock;
  return clock;
}

}  // namespace TavioIME
