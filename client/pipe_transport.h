#ifndef TAVIOIME_CLIENT_PIPE_TRANSPORT_H_
#define TAVIOIME_CLIENT_PIPE_TRANSPORT_H_

#include <cstddef>
#include <cstdint>

#include "protocol/service_constants.h"

namespace TavioIME {

// Windows error codes a transport reports (besides any other system code).
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorWriteFault = 29;
inline constexpr uint32_t kErrorBrokenPipe = 109;
inline constexpr uint32_t kErrorPipeBusy = 231;
inline constexpr uint32_t kErrorNoData = 232;
inline constexpr uint32_t kErrorPipeNotConnected = 233;
inline constexpr uint32_t kErrorTimeout = 1460;

// One byte-stream connection to the conversion service. ServiceClient runs
// one exchange at a time on it, so implementations need no locking of their
// own. Every operation returns 0 on success or a Windows error code.
// Deadlines are readings of the Clock the transport was built with.
class PipeTransport {
 public:
  virtual ~PipeTransport() = default;

  [[nodiscard]] virtual bool IsConnected() const = 0;

  // Opens the connection. Never waits for a busy server: a busy pipe fails
  // at once with its error (231).
  [[nodiscard]] virtual uint32_t Connect() = 0;

  // Transfers exactly `size` bytes before `deadline_ns`. A write that moves
  // nothing fails with 29, a read that meets the end of the pipe with 109.
  // When the deadline passes the I/O is cancelled, the transport closes
  // itself and the result is 1460.
  [[nodiscard]] virtual uint32_t Write(const char* data, size_t size,
                                       int64_t deadline_ns) = 0;
  [[nodiscard]] virtual uint32_t Read(char* data, size_t size,
                                      int64_t deadline_ns) = 0;

  // Closes the connection if one is open; the next exchange reconnects.
  virtual void Close() = 0;
};

}  // namespace TavioIME

#endif  // TAVIOIME_CLIENT_PIPE_TRANSPORT_H_
