#include "client/pipe_transport_win.h"

#include <aclapi.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "protocol/unique_handle_win.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace TavioIME {
namespace {

// GetLastError can report 0 after some failures; a failure must never look
// like success to the caller.
uint32_t LastErrorOr(uint32_t fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}

UniqueHandle CreateDeadlineTimer() {
  // The ordinary timer follows the system tick (often 15.6 ms), far coarser
  // than the 8 ms keyboard deadline; the high-resolution one is not
  // available on every system.
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr,
                                        CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_ALL_ACCESS);
  if (timer == nullptr) timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  return UniqueHandle(timer);
}

// Whether the account that owns the pipe may serve this client: the
// system (the installed service), the administrators, or the client's own
// user (the service run in a console by the same user, who could do
// anything this user can anyway). Any other owner is a program that took
// the name to read what the user types.
bool IsTrustedPipeOwner(HANDLE pipe) {
  PSID owner = nullptr;
  UniqueSecurityDescriptor descriptor;
  if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION,
                      &owner, nullptr, nullptr, nullptr,
                      descriptor.Receive()) != ERROR_SUCCESS) {
    return false;
  }
  bool trusted = false;
  if (owner != nullptr && IsValidSid(owner)) {
    trusted = IsWellKnownSid(owner, WinLocalSystemSid) ||
              IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    UniqueHandle token;
    if (!trusted &&
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) {
      DWORD size = 0;
      GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
      std::vector<unsigned char> user(size);
      trusted =
          size != 0 &&
          GetTokenInformation(token.get(), TokenUser, user.data(), size,
                              &size) &&
          EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
    }
  }
  return trusted;
}

}  // namespace

NamedPipeTransport::NamedPipeTransport(std::wstring pipe_name, Clock& clock)
    : pipe_name_(std::move(pipe_name)), clock_(clock) {}

NamedPipeTransport::~NamedPipeTransport() { Close(); }

bool NamedPipeTransport::IsConnected() const {
  return pipe_ != INVALID_HANDLE_VALUE;
}

uint32_t NamedPipeTransport::Connect() {
  Close();
  // Identification level only: whoever owns the pipe name (possibly a
  // program squatting on it before the service starts) must not be able to
  // impersonate the application the text service runs in.
  // Write access without FILE_APPEND_DATA (which GENERIC_WRITE holds): on
  // a pipe that bit is the right to create instances, which the service
  // grants no client. FILE_WRITE_ATTRIBUTES is what setting the read mode
  // needs; GENERIC_READ includes READ_CONTROL for the owner check.
  HANDLE pipe =
      CreateFileW(pipe_name_.c_str(),
                  GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0,
                  nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL |
                      SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                  nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return LastErrorOr(kErrorFileNotFound);
  // Checked before anything is sent, so an impostor learns nothing.
  if (!IsTrustedPipeOwner(pipe)) {
    CloseHandle(pipe);
    return kErrorAccessDenied;
  }
  DWORD mode = PIPE_READMODE_BYTE;
  if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
    const uint32_t error = LastErrorOr(kErrorInvalidHandle);
    CloseHandle(pipe);
    return error;
  }
  pipe_ = pipe;
  return 0;
}

void NamedPipeTransport::Close() {
  // No I/O is outstanding here (a timed-out one was waited for), so the
  // event and the timer go with the connection; the next one makes fresh
  // ones and no state of this one can leak into it.
  event_.Reset();
  timer_.Reset();
  if (pipe_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(pipe_);
  pipe_ = INVALID_HANDLE_VALUE;
}

uint32_t NamedPipeTransport::Write(const char* data, size_t size,
                                   int64_t deadline_ns) {
  return Transfer(Direction::Write, const_cast<char*>(data), size, deadline_ns);
}

uint32_t NamedPipeTransport::Read(char* data, size_t size,
                                  int64_t deadline_ns) {
  return Transfer(Direction::Read, data, size, deadline_ns);
}

uint32_t NamedPipeTransport::Transfer(Direction direction, char* data,
                                      size_t size, int64_t deadline_ns) {
  size_t done = 0;
  while (done < size) {
    if (pipe_ == INVALID_HANDLE_VALUE) return kErrorInvalidHandle;
    if (!event_) {
      event_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (!event_) return LastErrorOr(ERROR_NOT_ENOUGH_MEMORY);
    }
    // Manual reset: a completed transfer left it signalled. (ReadFile and
    // WriteFile reset it too; this does not depend on it.)
    if (!ResetEvent(event_.get())) return LastErrorOr(kErrorInvalidHandle);
    const HANDLE event = event_.get();
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    const DWORD chunk =
        static_cast<DWORD>(std::min<size_t>(size - done, MAXDWORD));
    const BOOL started =
        direction == Direction::Write
            ? WriteFile(pipe_, data + done, chunk, nullptr, &overlapped)
            : ReadFile(pipe_, data + done, chunk, nullptr, &overlapped);
    if (!started) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) {
        return error != 0 ? error : kErrorInvalidHandle;
      }
      if (const uint32_t wait_error =
              WaitForCompletion(&overlapped, event, deadline_ns)) {
        return wait_error;
      }
    }
    DWORD transferred = 0;
    if (!GetOverlappedResult(pipe_, &overlapped, &transferred, FALSE)) {
      return LastErrorOr(kErrorBrokenPipe);
    }
    if (transferred == 0) {
      return direction == Direction::Write ? kErrorWriteFault
                                           : kErrorBrokenPipe;
    }
    done += transferred;
  }
  return 0;
}

uint32_t NamedPipeTransport::WaitForCompletion(OVERLAPPED* overlapped,
                                               HANDLE event,
                                               int64_t deadline_ns) {
  if (clock_.NowNs() >= deadline_ns) {
    return TimeOut(overlapped, event, kErrorTimeout);
  }
  if (!timer_) timer_ = CreateDeadlineTimer();
  if (!timer_) return TimeOut(overlapped, event, kErrorTimeout);
  LARGE_INTEGER due;
  // Relative due time, in 100-ns units. Setting the timer also clears a
  // signal left from an earlier transfer whose timer fired just as its I/O
  // completed, so only this deadline can end this wait.
  due.QuadPart = -std::max<int64_t>(1, (deadline_ns - clock_.NowNs()) / 100);
  if (!SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) {
    return TimeOut(overlapped, event, kErrorTimeout);
  }
  const HANDLE handles[2] = {event, timer_.get()};
  const DWORD wait = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  if (wait == WAIT_OBJECT_0) {
    CancelWaitableTimer(timer_.get());
    return 0;
  }
  const uint32_t error =
      wait == WAIT_OBJECT_0 + 1 ? kErrorTimeout : LastErrorOr(kErrorTimeout);
  return TimeOut(overlapped, event, error);
}

uint32_t NamedPipeTransport::TimeOut(OVERLAPPED* overlapped, HANDLE event,
                                     uint32_t error) {
  CancelIoEx(pipe_, overlapped);
  // The kernel owns the OVERLAPPED and the buffer until the cancelled I/O
  // has completed; only then may they go out of scope.
  WaitForSingleObject(event, INFINITE);
  Close();
  return error;
}

}  // namespace TavioIME
