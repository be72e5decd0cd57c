#ifndef TAVIOIME_TESTING_CLIENT_CHILD_PROCESS_WIN_H_
#define TAVIOIME_TESTING_CLIENT_CHILD_PROCESS_WIN_H_

// Helpers for tests and benchmarks that run a second program: the fake pipe
// server, the real service, a settings block peer, the service manager.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "protocol/service_constants.h"
#include "protocol/unique_handle_win.h"

namespace TavioIME {

// `file_name` in the folder of the running executable.
[[nodiscard]] std::wstring BesideThisProgram(std::wstring_view file_name);

// A path as a user may give it: under Wine an absolute Unix path
// (/tmp/x.exe) is turned into its Z: drive form; anything else is kept.
[[nodiscard]] std::wstring WindowsPath(std::string_view path);

// Names no other test process uses at the same time (pid and a counter).
[[nodiscard]] std::wstring UniquePipeName(std::wstring_view tag);
[[nodiscard]] std::wstring UniqueObjectName(std::wstring_view prefix);
[[nodiscard]] std::wstring UniqueTempPath(std::wstring_view tag);

// The whole file as bytes, read while its writer may still hold it open;
// empty when it cannot be read.
[[nodiscard]] std::string ReadWholeFile(const std::wstring& path);

// `argument` quoted for a command line.
[[nodiscard]] std::wstring Quote(std::wstring_view argument);

[[nodiscard]] std::string Narrow(std::wstring_view text);  // UTF-16 to UTF-8

// A program run by a test or benchmark, with its standard output and error
// captured (separately) and its standard input empty. Standard output is
// kept whole (Stdout) and also handed out line by line (ReadLine), so a
// test may follow a dialogue or look at everything at the end.
// Destruction kills it if it still runs.
class ChildProcess {
 public:
  // Environment changes: a value sets the variable, nullopt removes it.
  using EnvironmentChanges =
      std::map<std::wstring, std::optional<std::wstring>>;

  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` with `arguments` (quoted here as needed) in this
  // process's environment with `changes` applied. A child that still runs
  // from an earlier Start is killed first.
  [[nodiscard]] bool Start(const std::wstring& program,
                           const std::vector<std::wstring>& arguments,
                           const EnvironmentChanges& changes = {});

  // The next line of standard output (without its line break), or nothing
  // when the output ended or `timeout` passed.
  [[nodiscard]] std::optional<std::string> ReadLine(
      std::chrono::milliseconds timeout);
  // Skips lines until one starts with `prefix`; false on timeout or end.
  [[nodiscard]] bool WaitForLine(std::string_view prefix,
                                 std::chrono::milliseconds timeout);

  // Everything the child has written so far.
  [[nodiscard]] std::string Stdout() const;
  [[nodiscard]] std::string Stderr() const;
  // True once standard output holds `text`; false after `timeout_ms` or
  // when the child ends without writing it.
  [[nodiscard]] bool WaitForStdout(std::string_view text, DWORD timeout_ms);

  // The exit code, or nothing when it still runs after `timeout`. Once a
  // code is returned, Stdout and Stderr are complete.
  [[nodiscard]] std::optional<DWORD> Wait(std::chrono::milliseconds timeout);
  [[nodiscard]] std::optional<DWORD> WaitForExit(DWORD timeout_ms) {
    return Wait(std::chrono::milliseconds(timeout_ms));
  }
  void Kill();

  [[nodiscard]] DWORD pid() const { return process_.dwProcessId; }
  [[nodiscard]] HANDLE handle() const { return process_.hProcess; }

 private:
  // Reads one of the child's outputs until it ends or stop_readers_ is set;
  // standard output is also split into lines. Takes `pipe`.
  void ReadOutput(HANDLE pipe, bool is_stdout);
  // Waits for both outputs to end, which they do once the child has ended,
  // unless a process it started still holds them: after a grace period the
  // readers are stopped and that is reported, instead of waiting for ever.
  void JoinReaders();

  std::wstring program_;
  PROCESS_INFORMATION process_{};
  UniqueHandle stop_readers_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::thread output_reader_;
  std::thread error_reader_;
  mutable std::mutex mutex_;
  std::condition_variable line_ready_;
  std::string stdout_;
  std::string stderr_;
  std::string pending_line_;
  std::deque<std::string> lines_;
  bool output_ended_ = false;
  bool errors_ended_ = false;
};

// A pipe server program run for a test: `program` gets
// --test-pipe=<pipe_name> followed by `extra_arguments` (the real service
// ignores arguments it does not know). Start returns once the pipe accepts
// clients.
class PipeServerProcess {
 public:
  [[nodiscard]] bool Start(
      const std::wstring& program, const std::wstring& pipe_name,
      const std::vector<std::wstring>& extra_arguments = {});
  void Kill() { process_.Kill(); }

 private:
  ChildProcess process_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TESTING_CLIENT_CHILD_PROCESS_WIN_H_
