#ifndef TAVIOIME_CLIENT_CLOCK_H_
#define TAVIOIME_CLIENT_CLOCK_H_

#include <cstdint>

namespace TavioIME {

// A monotonic clock in nanoseconds. Only differences between readings are
// meaningful. Implementations are safe to call from any thread.
class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual int64_t NowNs() = 0;
};

// The process's steady clock; lives as long as the process.
[[nodiscard]] Clock& SteadyClock();

}  // namespace TavioIME

#endif  // TAVIOIME_CLIENT_CLOCK_H_
