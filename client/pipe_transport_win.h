#ifndef TAVIOIME_CLIENT_PIPE_TRANSPORT_WIN_H_
#define TAVIOIME_CLIENT_PIPE_TRANSPORT_WIN_H_

#include <windows.h>

#include <string>

#include "client/clock.h"
#include "client/pipe_transport.h"
#include "protocol/unique_handle_win.h"

namespace TavioIME {

// The service pipe opened for overlapped I/O. Every transfer waits on its
// I/O event and on a waitable timer set to the deadline (high resolution
// where the system has it); on the timer the I/O is cancelled and the pipe
// closed, so a stalled service cannot hold the caller past the deadline.
// The event and the timer belong to the connection: made at its first
// transfer, reset before each use, and closed with the pipe, so a
// keyboard-path exchange creates no kernel objects inside its deadline.
class NamedPipeTransport final : public PipeTransport {
 public:
  // `pipe_name` is the full path (\\.\pipe\...). `clock` must outlive the
  // transport and be the clock the deadlines are taken from.
  NamedPipeTransport(std::wstring pipe_name, Clock& clock);
  ~NamedPipeTransport() override;

  NamedPipeTransport(const NamedPipeTransport&) = delete;
  NamedPipeTransport& operator=(const NamedPipeTransport&) = delete;

  bool IsConnected() const override;
  uint32_t Connect() override;
  uint32_t Write(const char* data, size_t size, int64_t deadline_ns) override;
  uint32_t Read(char* data, size_t size, int64_t deadline_ns) override;
  void Close() override;

 private:
  enum class Direction { Write, Read };

  uint32_t Transfer(Direction direction, char* data, size_t size,
                    int64_t deadline_ns);
  // Waits for pending I/O until the deadline; 0 when it completed.
  uint32_t WaitForCompletion(OVERLAPPED* overlapped, HANDLE event,
                             int64_t deadline_ns);
  uint32_t TimeOut(OVERLAPPED* overlapped, HANDLE event, uint32_t error);

  const std::wstring pipe_name_;
  Clock& clock_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  // Of the current connection; null until its first transfer needs them.
  UniqueHandle event_;
  UniqueHandle timer_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_CLIENT_PIPE_TRANSPORT_WIN_H_
