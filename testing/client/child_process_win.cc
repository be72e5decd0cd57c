#include "testing/client/child_process_win.h"

#include <atomic>
#include <cstdio>
#include <utility>

#include "protocol/utf.h"

namespace TavioIME {
namespace {

std::atomic<int> g_counter{0};

// Wine hands out the same process ids again in every new session, so the
// id alone could meet names (log files) a former run left behind.
std::wstring UniqueSuffix() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return std::to_wstring(GetCurrentProcessId()) + L"." +
         std::to_wstring(now.QuadPart % 1000000007) + L"." +
         std::to_wstring(++g_counter);
}

}  // namespace

std::string Narrow(std::wstring_view text) { return Utf8FromWide(text); }

std::wstring BesideThisProgram(std::wstring_view file_name) {
  std::wstring path(32768, L'\0');
  const DWORD length =
      GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  const size_t slash = path.find_last_of(L"\\/");
  path.resize(slash == std::wstring::npos ? 0 : slash + 1);
  return path + std::wstring(file_name);
}

std::wstring WindowsPath(std::string_view path) {
  std::wstring wide = WideFromUtf8(path);
  if (!wide.empty() && wide.front() == L'/') {
    for (wchar_t& c : wide) {
      if (c == L'/') c = L'\\';
    }
    wide.insert(0, L"Z:");
  }
  return wide;
}

std::wstring UniquePipeName(std::wstring_view tag) {
  return L"\\\\.\\pipe\\TavioIME.Test." + std::wstring(tag) + L"." +
         UniqueSuffix();
}

std::wstring UniqueObjectName(std::wstring_view prefix) {
  return std::wstring(prefix) + L"." + UniqueSuffix();
}

std::wstring UniqueTempPath(std::wstring_view tag) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  return std::wstring(folder, length) + L"tavio." + std::wstring(tag) + L"." +
         UniqueSuffix() + L".log";
}

std::string ReadWholeFile(const std::wstring& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  CloseHandle(file);
  return bytes;
}

std::wstring Quote(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

namespace {

// A copy of this process's environment with `changes` applied, as the
// sorted, double-zero-terminated block CreateProcessW expects.
std::wstring EnvironmentWith(const ChildProcess::EnvironmentChanges& changes) {
  std::map<std::wstring, std::wstring> variables;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    const size_t equals = text.find(L'=', 1);  // "=C:=..." entries
    if (equals == std::wstring::npos) continue;
    variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::wstring out;
  for (const auto& [name, value] : variables) {
    out += name + L"=" + value;
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

}  // namespace

ChildProcess::~ChildProcess() {
  Kill();
  JoinReaders();
}

namespace {

// How long a child's outputs may stay open after it ended.
constexpr DWORD kOutputGraceMs = 30000;

// A pipe for one of the child's outputs: the child gets an ordinary
// (synchronous) write end; ours is overlapped, so that a read
// can be given up when the output never ends. A failure is said.
bool CreateOutputPipe(HANDLE* read_end, HANDLE* write_end) {
  const std::wstring name = UniquePipeName(L"Output");
  *read_end =
      CreateNamedPipeW(name.c_str(),
                       PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                           FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                       1, 65536, 65536, 0, nullptr);
  if (*read_end != INVALID_HANDLE_VALUE) {
    *write_end = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (*write_end != INVALID_HANDLE_VALUE) return true;
    const DWORD error = GetLastError();
    CloseHandle(*read_end);
    SetLastError(error);
  }
  std::fprintf(stderr, "ChildProcess: no output pipe: error %lu\n",
               GetLastError());
  return false;
}

}  // namespace

bool ChildProcess::Start(const std::wstring& program,
                         const std::vector<std::wstring>& arguments,
                         const EnvironmentChanges& changes) {
  // A previous child of this object: its output has ended (or ends now).
  Kill();
  JoinReaders();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stdout_.clear();
    stderr_.clear();
    pending_line_.clear();
    lines_.clear();
    output_ended_ = false;
    errors_ended_ = false;
  }
  program_ = program;
  if (!stop_readers_) return false;
  ResetEvent(stop_readers_.get());

  HANDLE out_read = nullptr, out_write = nullptr;
  HANDLE err_read = nullptr, err_write = nullptr;
  if (!CreateOutputPipe(&out_read, &out_write)) return false;
  if (!CreateOutputPipe(&err_read, &err_write)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return false;
  }
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);

  std::wstring command_line = Quote(program);
  for (const std::wstring& argument : arguments) {
    command_line += L" " + Quote(argument);
  }
  std::wstring environment;
  if (!changes.empty()) environment = EnvironmentWith(changes);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input == INVALID_HANDLE_VALUE ? nullptr : input;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  // The child's three handles are inheritable only while it is created,
  // and children are created one at a time: a child started meanwhile on
  // another thread would inherit them too and hold this child's output
  // open for as long as it runs.
  static SRWLOCK start_lock = SRWLOCK_INIT;
  BOOL started = FALSE;
  DWORD start_error = 0;
  AcquireSRWLockExclusive(&start_lock);
  for (HANDLE handle : {out_write, err_write, input}) {
    if (handle != INVALID_HANDLE_VALUE) {
      SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  // No console for the child (DETACHED_PROCESS, not CREATE_NO_WINDOW): Wine
  // gives a console of its own a console host process, which holds this
  // program's outputs, and one was seen to outlive a child that was ended
  // by TerminateProcess, keeping CTest waiting for this program's output
  // after the program itself had ended. The child's outputs are our pipes.
  // Under a loaded Wine a new process was seen, rarely, to fail its start
  // before any of its code ran. A program that is there gets two more
  // tries; one that is not fails at once.
  for (int attempt = 1;; ++attempt) {
    started =
        CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                       TRUE, CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS,
                       environment.empty() ? nullptr : environment.data(),
                       nullptr, &startup, &process_);
    if (started) break;
    start_error = GetLastError();
    const bool there =
        GetFileAttributesW(program.c_str()) != INVALID_FILE_ATTRIBUTES;
    std::fprintf(stderr, "ChildProcess: starting %s failed with error %lu%s\n",
                 Narrow(program).c_str(), start_error,
                 there && attempt < 3 ? "; trying again" : "");
    if (!there || attempt == 3) break;
    Sleep(200);
  }
  // Only the child may hold the write ends, so the output ends with it.
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  ReleaseSRWLockExclusive(&start_lock);
  if (!started) {
    CloseHandle(out_read);
    CloseHandle(err_read);
    process_ = {};
    SetLastError(start_error);
    return false;
  }
  output_reader_ = std::thread(&ChildProcess::ReadOutput, this, out_read, true);
  error_reader_ = std::thread(&ChildProcess::ReadOutput, this, err_read, false);
  return true;
}

void ChildProcess::ReadOutput(HANDLE pipe, bool is_stdout) {
  UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  char buffer[4096];
  for (;;) {
    if (!done) break;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.get();
    DWORD read = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) break;  // the output ended
      const HANDLE waits[2] = {done.get(), stop_readers_.get()};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &overlapped);
        // The buffer and OVERLAPPED are the system's until it completes.
        GetOverlappedResult(pipe, &overlapped, &read, TRUE);
        break;
      }
    }
    if (!GetOverlappedResult(pipe, &overlapped, &read, TRUE) || read == 0) {
      break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!is_stdout) {
      stderr_.append(buffer, read);
      continue;
    }
    stdout_.append(buffer, read);
    pending_line_.append(buffer, read);
    size_t newline;
    while ((newline = pending_line_.find('\n')) != std::string::npos) {
      std::string line = pending_line_.substr(0, newline);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pending_line_.erase(0, newline + 1);
      lines_.push_back(std::move(line));
    }
    line_ready_.notify_all();
  }
  CloseHandle(pipe);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!is_stdout) {
    errors_ended_ = true;
  } else {
    if (!pending_line_.empty()) lines_.push_back(std::move(pending_line_));
    pending_line_.clear();
    output_ended_ = true;
  }
  line_ready_.notify_all();
}

void ChildProcess::JoinReaders() {
  if (!output_reader_.joinable() && !error_reader_.joinable()) return;
  bool ended;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ended =
        line_ready_.wait_for(lock, std::chrono::milliseconds(kOutputGraceMs),
                             [this] { return output_ended_ && errors_ended_; });
  }
  if (!ended) {
    std::fprintf(stderr,
                 "ChildProcess: the output of %s stayed open %lu ms after it "
                 "ended (held by a process it started?); reading stops\n",
                 Narrow(program_).c_str(), kOutputGraceMs);
    SetEvent(stop_readers_.get());
  }
  if (output_reader_.joinable()) output_reader_.join();
  if (error_reader_.joinable()) error_reader_.join();
}

std::optional<std::string> ChildProcess::ReadLine(
    std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  line_ready_.wait_for(lock, timeout,
                       [this] { return !lines_.empty() || output_ended_; });
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

bool ChildProcess::WaitForLine(std::string_view prefix,
                               std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const std::optional<std::string> line = ReadLine(left);
    if (!line) return false;
    if (line->compare(0, prefix.size(), prefix) == 0) return true;
  }
}

std::string ChildProcess::Stdout() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stdout_;
}

std::string ChildProcess::Stderr() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stderr_;
}

bool ChildProcess::WaitForStdout(std::string_view text, DWORD timeout_ms) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lock(mutex_);
  return line_ready_.wait_until(lock, end, [&] {
    return stdout_.find(text) != std::string::npos || output_ended_;
  }) && stdout_.find(text) != std::string::npos;
}

std::optional<DWORD> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (process_.hProcess == nullptr) return std::nullopt;
  if (WaitForSingleObject(process_.hProcess,
                          static_cast<DWORD>(timeout.count())) !=
      WAIT_OBJECT_0) {
    return std::nullopt;
  }
  JoinReaders();
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  return code;
}

void ChildProcess::Kill() {
  if (process_.hProcess == nullptr) return;
  if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
    TerminateProcess(process_.hProcess, 1);
    if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) {
      std::fprintf(stderr,
                   "ChildProcess: %s (pid %lu) still runs 10 s after it was "
                   "terminated\n",
                   Narrow(program_).c_str(), process_.dwProcessId);
    }
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
  process_ = {};
}

bool PipeServerProcess::Start(
    const std::wstring& program, const std::wstring& pipe_name,
    const std::vector<std::wstring>& extra_arguments) {
  std::vector<std::wstring> arguments = {L"--test-pipe=" + pipe_name};
  arguments.insert(arguments.end(), extra_arguments.begin(),
                   extra_arguments.end());
  if (!process_.Start(program, arguments)) {
    std::fprintf(stderr, "cannot start the server: error %lu\n",
                 GetLastError());
    return false;
  }
  // The real service builds its dictionaries before it listens.
  if (!process_.WaitForLine(kListeningLine, std::chrono::minutes(2))) {
    // Say why, or a failed start is a bare "false" in the test's output.
    const std::optional<DWORD> code = process_.Wait(std::chrono::seconds(5));
    std::fprintf(
        stderr, "the server never listened (%s); its errors:\n%s\n",
        code ? ("exit code " + std::to_string(*code)).c_str() : "still running",
        process_.Stderr().c_str());
    return false;
  }
  // The line may come just before the first instance exists; wait for it
  // without taking it (WaitNamedPipeW does not connect).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (WaitNamedPipeW(pipe_name.c_str(), 100)) return true;
    Sleep(5);
  }
  return false;
}

}  // namespace TavioIME
