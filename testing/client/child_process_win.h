#ifndef TAVIOIME_TESTING_CLIENT_CHILD_PROCESS_WIN_H_
#define TAVIOIME_TESTING_CLIENT_CHILD_PROCESS_WIN_H_

// Helpers for tests and benchmarks that run a second program: the fake pipe
// server, the real service, a settings block peer.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace TavioIME {

// The listening line the service (and the fake server) print once their
// pipe accepts clients.
inline constexpr std::string_view kListeningLine =
    "TavioIME backend service listening on ";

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

// A child process whose standard output and error come back as lines.
// Destruction kills it if it still runs.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] bool Start(const std::wstring& program,
                           const std::vector<std::wstring>& arguments);

  // The next output line (without its line break), or nothing when the
  // output ended or `timeout` passed.
  [[nodiscard]] std::optional<std::string> ReadLine(
      std::chrono::milliseconds timeout);
  // Skips lines until one starts with `prefix`; false on timeout or end.
  [[nodiscard]] bool WaitForLine(std::string_view prefix,
                                 std::chrono::milliseconds timeout);

  // The exit code, or nothing when it still runs after `timeout`.
  [[nodiscard]] std::optional<DWORD> Wait(std::chrono::milliseconds timeout);
  void Kill();

 private:
  void ReadOutput();

  PROCESS_INFORMATION process_{};
  HANDLE output_ = nullptr;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable line_ready_;
  std::deque<std::string> lines_;
  bool output_ended_ = false;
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
