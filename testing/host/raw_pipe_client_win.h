#ifndef TAVIOIME_TESTING_HOST_RAW_PIPE_CLIENT_WIN_H_
#define TAVIOIME_TESTING_HOST_RAW_PIPE_CLIENT_WIN_H_

// A bare client of the service pipe for tests and benchmarks: it writes
// whatever bytes it is given and reads raw response frames, so it can also
// misbehave on purpose. Not a product client (see client/ for that).

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace TavioIME {

class RawPipeClient {
 public:
  RawPipeClient() = default;
  ~RawPipeClient() { Close(); }
  RawPipeClient(const RawPipeClient&) = delete;
  RawPipeClient& operator=(const RawPipeClient&) = delete;
  RawPipeClient(RawPipeClient&& other) noexcept : pipe_(other.pipe_) {
    other.pipe_ = INVALID_HANDLE_VALUE;
  }
  RawPipeClient& operator=(RawPipeClient&& other) noexcept {
    if (this != &other) {
      Close();
      pipe_ = other.pipe_;
      other.pipe_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }

  // Opens the pipe once, without waiting for a free instance. Returns 0 or
  // the system's error (ERROR_PIPE_BUSY when every instance is taken).
  DWORD Connect(const std::wstring& name) {
    Close();
    // The rights the service grants its clients: GENERIC_WRITE would also
    // ask for FILE_APPEND_DATA, the right to create instances, which
    // Windows refuses (Wine does not check).
    pipe_ = CreateFileW(name.c_str(),
                        GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES,
                        0, nullptr, OPEN_EXISTING, 0, nullptr);
    return pipe_ == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  }

  // Keeps trying for up to `timeout_ms` while the pipe is busy or missing.
  DWORD ConnectWithin(const std::wstring& name, DWORD timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
      const DWORD error = Connect(name);
      if (error == 0 || GetTickCount64() >= deadline) return error;
      if (error != ERROR_PIPE_BUSY && error != ERROR_FILE_NOT_FOUND) {
        return error;
      }
      Sleep(5);
    }
  }

  bool connected() const { return pipe_ != INVALID_HANDLE_VALUE; }

  void Close() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }

  // Writes every byte; false when a write fails.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()),
                     &written, nullptr) ||
          written == 0) {
        return false;
      }
      bytes.remove_prefix(written);
    }
    return true;
  }

  // Exactly `size` bytes, or nothing when the pipe fails or closes first, or
  // `timeout_ms` passes (INFINITE: a plain blocking read).
  std::optional<std::string> Receive(size_t size, DWORD timeout_ms) {
    std::string out(size, '\0');
    size_t received = 0;
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (received < size) {
      if (timeout_ms != INFINITE) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &waiting, nullptr)) {
          return std::nullopt;
        }
        if (waiting == 0) {
          if (GetTickCount64() >= deadline) return std::nullopt;
          Sleep(1);
          continue;
        }
      }
      DWORD read = 0;
      if (!ReadFile(pipe_, out.data() + received,
                    static_cast<DWORD>(size - received), &read, nullptr) ||
          read == 0) {
        return std::nullopt;
      }
      received += read;
    }
    return out;
  }

  // One response frame: the 8-byte header and its payload.
  std::optional<std::string> ReceiveResponse(DWORD timeout_ms) {
    std::optional<std::string> header = Receive(8, timeout_ms);
    if (!header) return std::nullopt;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
      length |=
          static_cast<uint32_t>(static_cast<unsigned char>((*header)[4 + i]))
          << (8 * i);
    }
    std::optional<std::string> payload = Receive(length, timeout_ms);
    if (!payload) return std::nullopt;
    return *header + *payload;
  }

  std::optional<std::string> Exchange(std::string_view request,
                                      DWORD timeout_ms) {
    if (!Send(request)) return std::nullopt;
    return ReceiveResponse(timeout_ms);
  }

  // Waits until the server has closed the connection (a peek fails) and
  // returns true, or returns false when `timeout_ms` passes or bytes
  // arrive first.
  bool WaitUntilClosed(DWORD timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
      DWORD waiting = 0;
      if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &waiting, nullptr)) {
        return true;
      }
      if (waiting != 0 || GetTickCount64() >= deadline) return false;
      Sleep(1);
    }
  }

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TESTING_HOST_RAW_PIPE_CLIENT_WIN_H_
