#include "service/host/pipe_server_win.h"

#include <sddl.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/unique_handle_win.h"
#include "service/host/pipe_connection.h"
#include "service/host/service_options.h"
#include "service/host/worker_thread_win.h"

namespace TavioIME {
namespace {

// One line per event; a single write keeps lines of different workers whole.
void PrintLine(FILE* stream, std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix).append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

PipeStatus StatusOfLastError() {
  const DWORD code = GetLastError();
  PipeStatus status;
  status.ok = false;
  status.code = code;
  status.timed_out = code == ERROR_SEM_TIMEOUT || code == WAIT_TIMEOUT ||
                     code == ERROR_TIMEOUT;
  status.message = SystemErrorText(code);
  return status;
}

class WinClientPipe : public ClientPipe {
 public:
  WinClientPipe(HANDLE pipe, PollTimer& timer) : pipe_(pipe), timer_(timer) {}

  PipeStatus Peek(size_t* available) override {
    DWORD waiting = 0;
    if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &waiting, nullptr)) {
      return StatusOfLastError();
    }
    *available = waiting;
    return PipeStatus{};
  }

  PipeStatus Read(char* buffer, size_t size, size_t* read) override {
    DWORD got = 0;
    if (!ReadFile(pipe_, buffer, static_cast<DWORD>(size), &got, nullptr)) {
      return StatusOfLastError();
    }
    *read = got;
    return PipeStatus{};
  }

  PipeStatus Write(const char* data, size_t size, size_t* written) override {
    DWORD put = 0;
    const DWORD chunk = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    if (!WriteFile(pipe_, data, chunk, &put, nullptr)) {
      return StatusOfLastError();
    }
    *written = put;
    return PipeStatus{};
  }

  std::chrono::steady_clock::time_point Now() override {
    return std::chrono::steady_clock::now();
  }

  void SleepPollInterval() override { timer_.SleepOneMillisecond(); }

 private:
  HANDLE pipe_;
  PollTimer& timer_;
};

HANDLE CreateInstance(const std::wstring& name,
                      const UniqueSecurityDescriptor& security) {
  SECURITY_ATTRIBUTES attributes = {};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = security.get();
  attributes.bInheritHandle = FALSE;
  return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                              PIPE_REJECT_REMOTE_CLIENTS,
                          PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes,
                          kPipeBufferBytes, kPipeDefaultTimeoutMs, &attributes);
}

// Serves clients one after another; returns only when it cannot go on.
SystemError RunPipeWorker(const std::wstring& name,
                          RequestDispatcher& dispatcher) {
  const UniqueSecurityDescriptor security =
      SecurityDescriptorFromSddl(kPipeSecurityDescriptor);
  if (!security) {
    return SystemError{GetLastError(), "building the pipe security descriptor"};
  }
  PollTimer timer;
  for (;;) {
    HANDLE instance = CreateInstance(name, security);
    if (instance == INVALID_HANDLE_VALUE) {
      return SystemError{GetLastError(), "creating a pipe instance"};
    }
    if (!ConnectNamedPipe(instance, nullptr)) {
      const DWORD code = GetLastError();
      if (code != ERROR_PIPE_CONNECTED) {
        PrintLine(stderr, "named pipe connect failed: ", SystemErrorText(code));
        CloseHandle(instance);
        continue;
      }
    }

    WinClientPipe pipe(instance, timer);
    ConnectionEnd end;
    try {
      end = ServeConnection(pipe, dispatcher);
    } catch (const std::exception& failure) {
      // Out of memory or the like: drop this client, keep the worker.
      end = ConnectionEnd{ConnectionEnd::Kind::WriteFailed, failure.what()};
    }
    if (end.kind == ConnectionEnd::Kind::Leave) {
      FlushFileBuffers(instance);
      DisconnectNamedPipe(instance);
      CloseHandle(instance);
    } else {
      CloseHandle(instance);
      PrintLine(stderr, "named pipe client closed: ", end.error);
    }
  }
}

}  // namespace

std::wstring PipeNameFromEnvironment() {
  const std::wstring variable(kTestPipeVariable.begin(),
                              kTestPipeVariable.end());
  std::optional<std::u16string> value;
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
  if (size == 0) {
    // Zero is also the size of a variable that is set but empty.
    if (GetLastError() != ERROR_ENVVAR_NOT_FOUND) value.emplace();
  } else {
    std::wstring buffer(size, L'\0');
    const DWORD length =
        GetEnvironmentVariableW(variable.c_str(), buffer.data(), size);
    if (length < size) value.emplace(buffer.begin(), buffer.begin() + length);
  }
  std::optional<std::u16string_view> view;
  if (value) view = *value;
  const std::u16string name = ResolvePipeName(view);
  return std::wstring(name.begin(), name.end());
}

SystemError RunPipeServer(RequestDispatcher& dispatcher,
                          const std::function<void()>& warm_up) {
  // Conversion data is built before the first client can connect, so the
  // first request does not pay for it.
  warm_up();

  // Shared read-only by the detached workers, which live as long as the
  // process, so it is never freed.
  const std::wstring* const name = new std::wstring(PipeNameFromEnvironment());
  PrintLine(stdout, kListeningLine, Utf8FromWide(*name));

  for (int n = 1; n <= kPipeWorkerThreads; ++n) {
    const DWORD started = StartDetachedThread(
        kPipeWorkerThreadPrefix + std::to_wstring(n), kPipeWorkerStackBytes,
        [name, &dispatcher] {
          const SystemError error = RunPipeWorker(*name, dispatcher);
          PrintLine(stderr,
                    "named pipe worker stopped: ", SystemErrorText(error.code));
        });
    if (started != 0) {
      return SystemError{started, "starting a pipe worker thread"};
    }
  }
  return RunPipeWorker(*name, dispatcher);
}

}  // namespace TavioIME
