#include "service/host/pipe_server_win.h"

#include <sddl.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

constexpr std::string_view kWriteTimedOut = "named pipe client write timed out";

PipeStatus TimedOutStatus(std::string_view text) {
  PipeStatus status;
  status.ok = false;
  status.timed_out = true;
  status.code = ERROR_TIMEOUT;
  status.message = std::string(text);
  return status;
}

// Waits up to `window_ms` for overlapped I/O on `pipe` that ReadFile or
// WriteFile left pending (INFINITE for none). When the window passes the
// I/O is cancelled, and its completion awaited, since the OVERLAPPED and the
// buffer belong to the system until then.
PipeStatus FinishIo(HANDLE pipe, OVERLAPPED* overlapped, BOOL started,
                    DWORD window_ms, DWORD* transferred,
                    std::string_view timeout_text) {
  if (!started && GetLastError() != ERROR_IO_PENDING) {
    return StatusOfLastError();
  }
  if (!started &&
      WaitForSingleObject(overlapped->hEvent, window_ms) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, overlapped);
    DWORD ignored = 0;
    GetOverlappedResult(pipe, overlapped, &ignored, TRUE);
    return TimedOutStatus(timeout_text);
  }
  if (!GetOverlappedResult(pipe, overlapped, transferred, FALSE)) {
    return StatusOfLastError();
  }
  return PipeStatus{};
}

// The server end of one connection, opened for overlapped I/O so that no
// call can wait on the client for longer than the framed-read window: a
// client that stops reading its responses cannot pin the worker.
class WinClientPipe : public ClientPipe {
 public:
  WinClientPipe(HANDLE pipe, HANDLE event, PollTimer& timer)
      : pipe_(pipe), event_(event), timer_(timer) {}

  PipeStatus Peek(size_t* available) override {
    DWORD waiting = 0;
    if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &waiting, nullptr)) {
      return StatusOfLastError();
    }
    *available = waiting;
    return PipeStatus{};
  }

  PipeStatus Read(char* buffer, size_t size, size_t* read) override {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event_;
    const DWORD chunk = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    const BOOL started = ReadFile(pipe_, buffer, chunk, nullptr, &overlapped);
    DWORD got = 0;
    // The bytes are already waiting (the caller peeked), so this is quick.
    PipeStatus status =
        FinishIo(pipe_, &overlapped, started, kWindowMs, &got, kReadTimedOut);
    *read = got;
    return status;
  }

  PipeStatus Write(const char* data, size_t size, size_t* written) override {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event_;
    const DWORD chunk = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    const BOOL started = WriteFile(pipe_, data, chunk, nullptr, &overlapped);
    DWORD put = 0;
    PipeStatus status =
        FinishIo(pipe_, &overlapped, started, kWindowMs, &put, kWriteTimedOut);
    *written = put;
    return status;
  }

  std::chrono::steady_clock::time_point Now() override {
    return std::chrono::steady_clock::now();
  }

  void SleepPollInterval() override { timer_.SleepOneMillisecond(); }

 private:
  static constexpr DWORD kWindowMs =
      static_cast<DWORD>(kFramedReadWindow.count());

  HANDLE pipe_;
  HANDLE event_;
  PollTimer& timer_;
};

// Waits for a client on an overlapped instance; 0 or the system's error.
DWORD WaitForClient(HANDLE instance, HANDLE event) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event;
  if (ConnectNamedPipe(instance, &overlapped)) return 0;
  const DWORD code = GetLastError();
  if (code == ERROR_PIPE_CONNECTED) return 0;
  if (code != ERROR_IO_PENDING) return code;
  DWORD ignored = 0;
  return GetOverlappedResult(instance, &overlapped, &ignored, TRUE)
             ? 0
             : GetLastError();
}

HANDLE CreateInstance(const std::wstring& name,
                      const UniqueSecurityDescriptor& security,
                      bool first = false) {
  SECURITY_ATTRIBUTES attributes = {};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = security.get();
  attributes.bInheritHandle = FALSE;
  return CreateNamedPipeW(name.c_str(),
                          PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                              (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                              PIPE_REJECT_REMOTE_CLIENTS,
                          PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes,
                          kPipeBufferBytes, kPipeDefaultTimeoutMs, &attributes);
}

UniqueSecurityDescriptor BuildPipeSecurity() {
  const std::wstring sid = ProcessUserSid();
  if (sid.empty()) return {};
  return SecurityDescriptorFromSddl(PipeSecurityDescriptorSddl(sid).c_str());
}

// Creates the service's first instance, refusing a name that another
// process already serves: clients would otherwise be spread over its
// instances and ours. FILE_FLAG_FIRST_PIPE_INSTANCE refuses it on Windows;
// the instance count catches it where the flag is not enforced (Wine).
SystemError ClaimPipeName(const std::wstring& name, HANDLE* instance) {
  const UniqueSecurityDescriptor security = BuildPipeSecurity();
  if (!security) {
    return SystemError{GetLastError(), "building the pipe security descriptor"};
  }
  HANDLE first = CreateInstance(name, security, /*first=*/true);
  if (first == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return SystemError{code, code == ERROR_ACCESS_DENIED
                                 ? "the pipe name is already in use by "
                                   "another process"
                                 : "creating a pipe instance"};
  }
  DWORD instances = 0;
  if (!GetNamedPipeHandleStateW(first, nullptr, &instances, nullptr, nullptr,
                                nullptr, 0)) {
    const DWORD code = GetLastError();
    CloseHandle(first);
    return SystemError{code, "creating a pipe instance"};
  }
  if (instances != 1) {
    CloseHandle(first);
    return SystemError{ERROR_ACCESS_DENIED,
                       "the pipe name is already in use by another process"};
  }
  *instance = first;
  return SystemError{};
}

// Serves clients one after another; returns only when it cannot go on.
// `instance`, when given, is the worker's first instance.
SystemError RunPipeWorker(const std::wstring& name,
                          RequestDispatcher& dispatcher,
                          HANDLE instance = INVALID_HANDLE_VALUE) {
  const UniqueSecurityDescriptor security = BuildPipeSecurity();
  if (!security) {
    if (instance != INVALID_HANDLE_VALUE) CloseHandle(instance);
    return SystemError{GetLastError(), "building the pipe security descriptor"};
  }
  // One event for every overlapped call of this worker; each call resets
  // it when it starts.
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    const DWORD code = GetLastError();
    if (instance != INVALID_HANDLE_VALUE) CloseHandle(instance);
    return SystemError{code, "creating a pipe event"};
  }
  PollTimer timer;
  if (instance == INVALID_HANDLE_VALUE) {
    instance = CreateInstance(name, security);
  }
  for (;;) {
    if (instance == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      CloseHandle(event);
      return SystemError{code, "creating a pipe instance"};
    }
    if (const DWORD code = WaitForClient(instance, event); code != 0) {
      PrintLine(stderr, "named pipe connect failed: ", SystemErrorText(code));
      HANDLE next = CreateInstance(name, security);
      CloseHandle(instance);
      instance = next;
      continue;
    }

    WinClientPipe pipe(instance, event, timer);
    ConnectionEnd end;
    try {
      end = ServeConnection(pipe, dispatcher);
    } catch (const std::exception& failure) {
      // Out of memory or the like: drop this client, keep the worker.
      end = ConnectionEnd{ConnectionEnd::Kind::WriteFailed, failure.what()};
    }
    // The next instance exists before this one goes, so the pipe name never
    // lapses while the service runs: a lapsed name could be taken over.
    HANDLE next = CreateInstance(name, security);
    const DWORD create_error = GetLastError();
    if (end.kind == ConnectionEnd::Kind::Leave) {
      // Closed without FlushFileBuffers and DisconnectNamedPipe: the flush
      // waits, without any bound, for the client to read, and disconnecting
      // would throw away what it has not read yet. Closing the server end
      // leaves the written responses readable; after them the client finds
      // the pipe closed.
      CloseHandle(instance);
    } else {
      CloseHandle(instance);
      PrintLine(stderr, "named pipe client closed: ", end.error);
    }
    instance = next;
    if (instance == INVALID_HANDLE_VALUE) SetLastError(create_error);
  }
}

}  // namespace

std::wstring PipeSecurityDescriptorSddl(const std::wstring& service_sid) {
  const std::wstring client = kPipeClientAccessSddl;
  std::wstring sddl =
      L"O:" + service_sid + L"D:P(A;;FA;;;SY)(A;;FA;;;" + service_sid + L")";
  for (const wchar_t* trustee :
       {L"BA", L"LS", L"IU", L"S-1-15-2-1", L"S-1-15-2-2"}) {
    sddl += L"(A;;" + client + L";;;" + trustee + L")";
  }
  return sddl + L"S:(ML;;NW;;;LW)";
}

std::wstring ProcessUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring result;
  if (size != 0 &&
      GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(
            reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      result = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return result;
}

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

  HANDLE first = INVALID_HANDLE_VALUE;
  if (const SystemError claimed = ClaimPipeName(*name, &first);
      claimed.code != 0) {
    return claimed;
  }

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
  return RunPipeWorker(*name, dispatcher, first);
}

}  // namespace TavioIME
