#ifndef TAVIOIME_SERVICE_HOST_PIPE_CONNECTION_H_
#define TAVIOIME_SERVICE_HOST_PIPE_CONNECTION_H_

// How one pipe worker serves one connected client: timed framed reads, the
// request header check, dispatch and the write-all loop. The operating
// system sits behind `ClientPipe`, so this logic is the same for the real
// pipe instance and for a scripted fake.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/host/dispatcher.h"

namespace TavioIME {

inline constexpr std::chrono::milliseconds kFramedReadWindow{250};

// Error texts of the connection layer.
inline constexpr std::string_view kReadTimedOut =
    "named pipe client read timed out";
inline constexpr std::string_view kPipeClosed = "pipe closed";
inline constexpr std::string_view kWriteReturnedZero =
    "pipe write returned zero bytes";

// Result of one operating-system call on the pipe.
struct PipeStatus {
  bool ok = true;
  // The system reports this failure as a time-out (on Windows
  // ERROR_SEM_TIMEOUT, WAIT_TIMEOUT, ERROR_TIMEOUT).
  bool timed_out = false;
  uint32_t code = 0;    // the system's error code
  std::string message;  // the system's text for it, UTF-8
};

// The server end of one connected client. Calls block at most as long as
// the underlying system call; none of them waits for data to arrive.
class ClientPipe {
 public:
  virtual ~ClientPipe() = default;
  // Number of bytes waiting to be read, without reading them.
  [[nodiscard]] virtual PipeStatus Peek(size_t* available) = 0;
  // Reads up to `size` bytes that are already waiting; *read is set to the
  // count received (0 means the client closed its end).
  [[nodiscard]] virtual PipeStatus Read(char* buffer, size_t size,
                                        size_t* read) = 0;
  // Writes up to `size` bytes; *written is the count taken.
  [[nodiscard]] virtual PipeStatus Write(const char* data, size_t size,
                                         size_t* written) = 0;
  // Monotonic clock.
  [[nodiscard]] virtual std::chrono::steady_clock::time_point Now() = 0;
  // Sleeps about one millisecond between peeks.
  virtual void SleepPollInterval() = 0;
};

struct ReadFailure {
  enum class Kind {
    None,
    TimedOut,     // kReadTimedOut: no complete data within the window
    Closed,       // kPipeClosed: a read returned zero bytes
    SystemError,  // a peek or read failed; see timed_out
  };
  Kind kind = Kind::None;
  bool timed_out = false;  // SystemError that the system calls a time-out
  std::string message;     // UTF-8

  [[nodiscard]] bool failed() const { return kind != Kind::None; }
  // Failures after which the connection is left without any answer.
  [[nodiscard]] bool EndsConnection() const {
    return kind == Kind::TimedOut || kind == Kind::Closed || timed_out;
  }
};

// Receives exactly `size` bytes (0 succeeds at once). Each read is issued
// only once every missing byte is waiting, so a framed read normally takes
// one read call; the window of kFramedReadWindow restarts for each read
// call that is needed.
[[nodiscard]] ReadFailure TimedRead(ClientPipe& pipe, char* buffer,
                                    size_t size);

// Writes every byte, in as many calls as it takes. On failure returns the
// failed call's status, or kWriteReturnedZero for a write that took nothing.
[[nodiscard]] PipeStatus WriteAll(ClientPipe& pipe, std::string_view bytes);

struct ConnectionEnd {
  enum class Kind {
    // Flush, disconnect and close the instance; nothing is printed.
    Leave,
    // A response could not be written: close the instance without flushing
    // and report `error` ("named pipe client closed: ").
    WriteFailed,
  };
  Kind kind = Kind::Leave;
  std::string error;  // UTF-8; set for WriteFailed
};

// Serves request after request until the client stops sending in time, goes
// away, or a response cannot be written. A read failure other than a
// time-out or the end of the connection is answered with status 1 and its
// text, and the connection goes on. A header announcing more than 4096
// payload bytes is answered with status 1 "input length exceeds limit" and
// the connection is then left, because the announced bytes, never read,
// would otherwise be taken for the next header.
[[nodiscard]] ConnectionEnd ServeConnection(ClientPipe& pipe,
                                            RequestDispatcher& dispatcher);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_HOST_PIPE_CONNECTION_H_
