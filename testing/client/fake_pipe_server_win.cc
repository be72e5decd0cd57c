// A stand-in for the conversion service on a test pipe: answers like the
// service, or misbehaves on purpose so the client's failure handling can be
// exercised under Wine.
//
//   fake_pipe_server --test-pipe=\\.\pipe\NAME [--mode=MODE]
//                    [--delay-ms=N [--delay-type=T]] [--log=PATH]
//                    [--owner=SID]
//
// Modes:
//   echo       Candidates and DefaultCommit: one candidate, the payload;
//              Selection, Settings, WordRegistration: acknowledgement.
//   hang       read the request, never answer.
//   close      read the request, close the connection.
//   oversize   answer a header announcing 65,537 payload bytes, send none.
//   malformed  answer a header with six candidates.
// --delay-ms holds every answer (or only those to request type T) back.
// --log appends "connect" and "request TYPE PAYLOAD" lines as they happen.
// --owner gives the pipe that owner (SDDL SID string) instead of this
// process's user, the way an impostor's pipe looks to clients.

#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "protocol/service_constants.h"
#include "protocol/utf.h"
#include "protocol/wire_format.h"

namespace TavioIME {
namespace {

enum class Mode { Echo, Hang, Close, Oversize, Malformed };

struct Options {
  std::wstring pipe_name;
  Mode mode = Mode::Echo;
  DWORD delay_ms = 0;
  int delay_type = 0;  // 0: every type
  std::wstring log_path;
  std::wstring owner;  // empty: this process's user
};

std::mutex g_log_mutex;
FILE* g_log = nullptr;

void Log(const std::string& line) {
  if (g_log == nullptr) return;
  std::lock_guard<std::mutex> lock(g_log_mutex);
  std::fwrite(line.data(), 1, line.size(), g_log);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

bool ReadExact(HANDLE pipe, char* data, size_t size) {
  while (size > 0) {
    DWORD read = 0;
    if (!ReadFile(pipe, data, static_cast<DWORD>(size), &read, nullptr) ||
        read == 0) {
      return false;
    }
    data += read;
    size -= read;
  }
  return true;
}

bool WriteAll(HANDLE pipe, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()),
                   &written, nullptr) ||
        written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

std::string EchoAnswer(uint8_t type, const std::string& payload) {
  switch (type) {
    case static_cast<uint8_t>(RequestType::Candidates):
    case static_cast<uint8_t>(RequestType::DefaultCommit):
      return EncodeCandidateReply({payload}, 1);
    case static_cast<uint8_t>(RequestType::Selection):
    case static_cast<uint8_t>(RequestType::Settings):
    case static_cast<uint8_t>(RequestType::WordRegistration):
      return EncodeAcknowledgement();
    default:
      return EncodeErrorReply(ResponseStatus::UnsupportedType,
                              kUnsupportedRequestType);
  }
}

void Serve(HANDLE pipe, const Options& options) {
  Log("connect");
  for (;;) {
    unsigned char header_bytes[kRequestHeaderSize];
    if (!ReadExact(pipe, reinterpret_cast<char*>(header_bytes),
                   sizeof header_bytes)) {
      break;
    }
    const RequestHeader header = ParseRequestHeader(header_bytes);
    if (header.payloadLength > kMaxRequestPayload) {
      if (!WriteAll(pipe, EncodeErrorReply(ResponseStatus::BadRequest,
                                           kInputLengthExceedsLimit))) {
        break;
      }
      continue;
    }
    std::string payload(header.payloadLength, '\0');
    if (!ReadExact(pipe, payload.data(), payload.size())) break;
    Log("request " + std::to_string(header.type) + " " + payload);

    if (options.mode == Mode::Hang) {
      // Holds the connection until the client gives up and closes it.
      char byte;
      ReadExact(pipe, &byte, 1);
      break;
    }
    if (options.mode == Mode::Close) break;
    if (options.delay_ms > 0 &&
        (options.delay_type == 0 || options.delay_type == header.type)) {
      Sleep(options.delay_ms);
    }
    std::string answer;
    switch (options.mode) {
      case Mode::Oversize:
        answer = EncodeResponseHeader(0, 5, 1, kMaxResponsePayload + 1);
        break;
      case Mode::Malformed:
        answer = EncodeResponseHeader(0, 6, 1, 0);
        break;
      default:
        answer = EchoAnswer(header.type, payload);
        break;
    }
    if (!WriteAll(pipe, answer)) break;
  }
  DisconnectNamedPipe(pipe);
  CloseHandle(pipe);
}

constexpr int kWorkers = 4;
// Workers whose first instance exists. (Not std::latch: its wait can miss
// the last count_down with this toolchain's threads and never return.)
std::mutex g_listening_mutex;
std::condition_variable g_listening_changed;
int g_listening = 0;

std::wstring ProcessUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  unsigned char buffer[256];
  DWORD size = 0;
  std::wstring sid;
  wchar_t* text = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid,
                             &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

// Clients check who owns the pipe, so the owner is always set explicitly.
PSECURITY_DESCRIPTOR PipeSecurity(const Options& options) {
  const std::wstring owner =
      options.owner.empty() ? ProcessUserSid() : options.owner;
  const std::wstring sddl = L"O:" + owner + L"D:P(A;;GA;;;WD)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    std::fprintf(stderr, "cannot build the pipe security: %lu\n",
                 GetLastError());
    std::exit(1);
  }
  return descriptor;  // kept for the life of the process
}

// One worker: an instance, a client, serve it, again.
void Listen(const Options& options) {
  SECURITY_ATTRIBUTES security{sizeof security, PipeSecurity(options), FALSE};
  for (bool first = true;; first = false) {
    HANDLE pipe =
        CreateNamedPipeW(options.pipe_name.c_str(), PIPE_ACCESS_DUPLEX,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                             PIPE_REJECT_REMOTE_CLIENTS,
                         PIPE_UNLIMITED_INSTANCES, 8192, 8192, 10, &security);
    if (pipe == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "CreateNamedPipeW failed: %lu\n", GetLastError());
      std::exit(1);
    }
    if (first) {
      std::lock_guard<std::mutex> lock(g_listening_mutex);
      ++g_listening;
      g_listening_changed.notify_all();
    }
    if (!ConnectNamedPipe(pipe, nullptr) &&
        GetLastError() != ERROR_PIPE_CONNECTED) {
      CloseHandle(pipe);
      continue;
    }
    Serve(pipe, options);
  }
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix,
                std::wstring_view* rest) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  *rest = text.substr(prefix.size());
  return true;
}

bool ParseOptions(int argc, wchar_t** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::wstring_view argument = argv[i];
    std::wstring_view value;
    if (StartsWith(argument, L"--test-pipe=", &value)) {
      options->pipe_name = value;
    } else if (StartsWith(argument, L"--mode=", &value)) {
      if (value == L"echo") {
        options->mode = Mode::Echo;
      } else if (value == L"hang") {
        options->mode = Mode::Hang;
      } else if (value == L"close") {
        options->mode = Mode::Close;
      } else if (value == L"oversize") {
        options->mode = Mode::Oversize;
      } else if (value == L"malformed") {
        options->mode = Mode::Malformed;
      } else {
        return false;
      }
    } else if (StartsWith(argument, L"--delay-ms=", &value)) {
      options->delay_ms =
          static_cast<DWORD>(std::wcstoul(value.data(), nullptr, 10));
    } else if (StartsWith(argument, L"--delay-type=", &value)) {
      options->delay_type =
          static_cast<int>(std::wcstol(value.data(), nullptr, 10));
    } else if (StartsWith(argument, L"--log=", &value)) {
      options->log_path = value;
    } else if (StartsWith(argument, L"--owner=", &value)) {
      options->owner = value;
    } else {
      return false;
    }
  }
  return !options->pipe_name.empty();
}

int Run(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: fake_pipe_server --test-pipe=NAME [--mode=echo|hang|"
                 "close|oversize|malformed] [--delay-ms=N] [--delay-type=T] "
                 "[--log=PATH] [--owner=SID]\n");
    return 2;
  }
  if (!options.log_path.empty()) {
    g_log = _wfopen(options.log_path.c_str(), L"ab");
    if (g_log == nullptr) {
      std::fprintf(stderr, "cannot open the log\n");
      return 1;
    }
  }
  // Like the service, a few workers each keep one instance listening, so a
  // client that reconnects right after a failure finds a free instance.
  std::thread workers[kWorkers];
  for (std::thread& worker : workers) worker = std::thread(Listen, options);
  // Announced once every worker listens, so a test never meets a pipe that
  // is busy only because the server is still starting.
  {
    std::unique_lock<std::mutex> lock(g_listening_mutex);
    g_listening_changed.wait(lock, [] { return g_listening == kWorkers; });
  }
  std::printf("%.*s%s\n", static_cast<int>(kListeningLine.size()),
              kListeningLine.data(),
              TavioIME::Utf8FromWide(options.pipe_name).c_str());
  std::fflush(stdout);
  for (std::thread& worker : workers) worker.join();
  return 1;
}

}  // namespace
}  // namespace TavioIME

int wmain(int argc, wchar_t** argv) { return TavioIME::Run(argc, argv); }
