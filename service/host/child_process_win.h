/*
 * Launches a child with NUL as its input and a pipe each for output and error. A successful Start
 * leaves one reader thread per pipe, which appends to a string under mutex_ until the pipe ends;
 * the accessors copy those strings under the same lock. Callers then poll with WaitForStdout or
 * finish with WaitForExit, and destruction kills a child that still runs. One object serves one
 * successful Start, as the process handle and the readers belong to that child.
 */
#ifndef TAVIOIME_SERVICE_HOST_CHILD_PROCESS_WIN_H_
#define TAVIOIME_SERVICE_HOST_CHILD_PROCESS_WIN_H_

// Starts a program with its standard output and error captured, for tests
// and benchmarks that drive tavio_service.exe from outside.

#include <windows.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace TavioIME {

class ChildProcess {
 public:
  // Environment changes: a value sets the variable, nullopt removes it.
  using EnvironmentChanges =
      std::map<std::wstring, std::optional<std::wstring>>;

  ChildProcess() = default;
  // The order matters: ending the child closes its ends of the pipes, which lets the readers leave
  // ReadFile so that the joins can return. The readers use mutex_ and the strings, so they must be
  // gone before the members are.
  ~ChildProcess() {
    Kill();
    for (std::thread& reader : readers_) {
      if (reader.joinable()) reader.join();
    }
    if (process_) CloseHandle(process_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` with `arguments` (unquoted; none may hold a quote).
  bool Start(const std::wstring& program,
             const std::vector<std::wstring>& arguments,
             const EnvironmentChanges& changes) {
    std::wstring command = Quote(program);
    for (const std::wstring& argument : arguments) {
      command += L" " + Quote(argument);
    }
    std::wstring environment = Environment(changes);

    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr;
    HANDLE err_read = nullptr, err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inheritable, 0) ||
        !CreatePipe(&err_read, &err_write, &inheritable, 0)) {
      return false;
    }
    // CreatePipe made both ends inheritable, but the child needs just the write ends; the read
    // ends stay with this process.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ,
                               &inheritable, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION info = {};
    const BOOL created =
        CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                       environment.data(), nullptr, &startup, &info);
    // This process has to give up its copies of the write ends. While one stayed open, ReadFile
    // would see no end of the pipe after the child's exit, and joining the readers would hang.
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (!created) {
      CloseHandle(out_read);
      CloseHandle(err_read);
      return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    // Each pipe has its own thread, so a child that fills one pipe is not stuck while the other is
    // being read. Drain takes over the read handle and closes it.
    readers_.emplace_back([this, out_read] { Drain(out_read, &stdout_); });
    readers_.emplace_back([this, err_read] { Drain(err_read, &stderr_); });
    return true;
  }

  DWORD pid() const { return pid_; }
  // Still owned by this object, which closes it on destruction; callers must not close it.
  HANDLE handle() const { return process_; }

  std::string Stdout() const {
    std::lock_guard lock(mutex_);
    return stdout_;
  }
  std::string Stderr() const {
    std::lock_guard lock(mutex_);
    return stderr_;
  }

  // True once standard output holds `text` (or false after `timeout_ms`,
  // or when the process ends without printing it).
  bool WaitForStdout(std::string_view text, DWORD timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
      // Checked before the deadline, so a timeout of 0 still looks once at what has arrived.
      if (Stdout().find(text) != std::string::npos) return true;
      if (GetTickCount64() >= deadline) return false;
      if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
        Sleep(50);  // let the readers drain the last output
        return Stdout().find(text) != std::string::npos;
      }
      Sleep(5);
    }
  }

  // The exit code, or nothing when the process still runs after
  // `timeout_ms`. Output is complete once this returns a code.
  std::optional<DWORD> WaitForExit(DWORD timeout_ms) {
    if (!process_ ||
        WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    // Joining is what makes the output complete: a reader ends after it has taken the last bytes.
    // The joinable check lets a later call skip readers already joined.
    for (std::thread& reader : readers_) {
      if (reader.joinable()) reader.join();
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }

  void Kill() {
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 255);
      // TerminateProcess only starts the termination, so this waits up to ten seconds for the
      // process to be gone.
      WaitForSingleObject(process_, 10000);
    }
  }

 private:
  // Adds quotes around text with a space or tab, and around empty text, which would otherwise
  // vanish from the command line: `a b` becomes `"a b"`, while `ab` stays as it is.
  static std::wstring Quote(const std::wstring& text) {
    if (!text.empty() && text.find_first_of(L" \t") == std::wstring::npos) {
      return text;
    }
    return L"\"" + text + L"\"";
  }

  // A copy of this process's environment with `changes` applied, as the
  // sorted, double-zero-terminated block CreateProcessW expects.
  static std::wstring Environment(const EnvironmentChanges& changes) {
    std::map<std::wstring, std::wstring> variables;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      // Searching from index 1 skips a leading equals sign: "=C:=C:\dir" splits into the name
      // "=C:" and the value "C:\dir".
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
      // With A=1 and B=2 the block becomes A=1, zero, B=2, zero, and the push after the loop adds
      // the closing zero.
      out += name + L"=" + value;
      out.push_back(L'\0');
    }
    out.push_back(L'\0');
    return out;
  }

  // Runs on a reader thread. ReadFile blocks without the lock, which is held just for the append,
  // so Stdout and Stderr can copy while the child is silent. The loop ends when the read fails, as
  // it does once the write ends are closed and the pipe is empty.
  void Drain(HANDLE pipe, std::string* sink) {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
      std::lock_guard lock(mutex_);
      sink->append(buffer, read);
    }
    CloseHandle(pipe);
  }

  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  // Mutable so that the const accessors can lock it.
  mutable std::mutex mutex_;
  std::string stdout_;
  std::string stderr_;
  std::vector<std::thread> readers_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_HOST_CHILD_PROCESS_WIN_H_
