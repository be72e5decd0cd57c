// The main of every test program of the cross build: GoogleTest's own, plus
// a watchdog.
//
// A test that hangs under Wine is killed by CTest's timeout without a word:
// the log shows "[ RUN ]" and nothing else, and the programs it started
// (services, tools) live on, holding their pipes and files. With
// --tavio_watchdog_seconds=N (CTest's runs pass a little less than the
// test's timeout) a test still running after N seconds ends the program
// with exit code 70, after saying which test it was and which processes
// of the session were running, and the programs this one started are ended
// with it.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr char kFlag[] = "--tavio_watchdog_seconds=";
constexpr UINT kHungExitCode = 70;

struct ProcessEntry {
  DWORD pid;
  DWORD parent;
  std::string name;
};

std::vector<ProcessEntry> SessionProcesses() {
  std::vector<ProcessEntry> processes;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    char name[3 * MAX_PATH] = {};
    WideCharToMultiByte(CP_UTF8, 0, entry.szExeFile, -1, name, sizeof name,
                        nullptr, nullptr);
    processes.push_back({entry.th32ProcessID, entry.th32ParentProcessID, name});
  }
  CloseHandle(snapshot);
  return processes;
}

// Ends every process that descends from `root`. All are found before any is
// ended, so one whose parent ends first is still among them.
void EndDescendants(DWORD root, const std::vector<ProcessEntry>& processes) {
  std::vector<DWORD> ours = {root};
  for (size_t i = 0; i < ours.size(); ++i) {
    for (const ProcessEntry& p : processes) {
      if (p.parent == ours[i] && p.pid != root) ours.push_back(p.pid);
    }
  }
  for (size_t i = 1; i < ours.size(); ++i) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, ours[i]);
    if (process == nullptr) continue;
    TerminateProcess(process, kHungExitCode);
    CloseHandle(process);
  }
}

// What the watchdog's thread watches. Made once and never freed: the thread
// waits on it until the process ends, so nothing may destroy it on the way
// out (a condition variable destroyed under a waiting thread crashes the
// exit it was meant to watch).
struct WatchdogState {
  CRITICAL_SECTION lock;
  HANDLE changed;  // auto-reset: set whenever the deadline changes
  std::string name;
  ULONGLONG deadline_ms = 0;  // GetTickCount64; 0 while nothing runs
  long long limit_s = 0;      // a test's
  long long armed_s = 0;      // the one running now
};

void Bark(const WatchdogState& state) {
  const std::vector<ProcessEntry> processes = SessionProcesses();
  const DWORD self = GetCurrentProcessId();
  std::fprintf(stderr,
               "\nwatchdog: %s is still running after %lld s; processes of "
               "this Wine session (pid, parent, program):\n",
               state.name.c_str(), state.armed_s);
  for (const ProcessEntry& p : processes) {
    std::fprintf(stderr, "  %6lu %6lu %s%s\n", p.pid, p.parent, p.name.c_str(),
                 p.pid == self ? "  (this test)" : "");
  }
  std::fflush(stdout);
  std::fflush(stderr);
  EndDescendants(self, processes);
  // Not ExitProcess: a hung thread may hold the loader lock.
  TerminateProcess(GetCurrentProcess(), kHungExitCode);
}

DWORD WINAPI WatchdogThread(void* parameter) {
  WatchdogState& state = *static_cast<WatchdogState*>(parameter);
  for (;;) {
    EnterCriticalSection(&state.lock);
    const ULONGLONG deadline = state.deadline_ms;
    LeaveCriticalSection(&state.lock);
    const ULONGLONG now = GetTickCount64();
    const DWORD wait =
        deadline == 0 ? INFINITE
                      : static_cast<DWORD>(deadline > now ? deadline - now : 0);
    if (WaitForSingleObject(state.changed, wait) != WAIT_TIMEOUT) continue;
    EnterCriticalSection(&state.lock);
    if (state.deadline_ms == deadline) Bark(state);  // never returns
    LeaveCriticalSection(&state.lock);
  }
}

// Forwards GoogleTest's events to the state; GoogleTest owns (and at exit
// deletes) only this.
class WatchdogListener : public testing::EmptyTestEventListener {
 public:
  explicit WatchdogListener(WatchdogState* state) : state_(state) {}

  void OnTestStart(const testing::TestInfo& test) override {
    Arm(std::string(test.test_suite_name()) + "." + test.name());
  }
  void OnTestEnd(const testing::TestInfo&) override { Arm({}); }
  // A program can also hang on its way out (a thread that never ends,
  // static destruction), after every test has passed.
  // Its own, shorter limit: the tests' time is spent by then, and a hang
  // found within the test's limit says which processes were left.
  void OnTestProgramEnd(const testing::UnitTest&) override {
    Arm("the program's exit after its last test", kExitLimitS);
  }

 private:
  static constexpr long long kExitLimitS = 60;

  // Starts the limit for `name` (the test's own unless `limit_s` is
  // smaller); an empty name stops it.
  void Arm(std::string name, long long limit_s = 0) {
    EnterCriticalSection(&state_->lock);
    if (limit_s == 0 || limit_s > state_->limit_s) limit_s = state_->limit_s;
    state_->deadline_ms = name.empty() ? 0 : GetTickCount64() + limit_s * 1000;
    state_->armed_s = limit_s;
    state_->name = std::move(name);
    LeaveCriticalSection(&state_->lock);
    SetEvent(state_->changed);
  }

  WatchdogState* state_;
};

void StartWatchdog(long long limit_s) {
  auto* state = new WatchdogState;  // never freed, see above
  InitializeCriticalSection(&state->lock);
  state->changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  state->limit_s = limit_s;
  HANDLE thread = CreateThread(nullptr, 0, WatchdogThread, state, 0, nullptr);
  if (state->changed == nullptr || thread == nullptr) {
    std::fprintf(stderr, "watchdog: cannot start (error %lu)\n",
                 GetLastError());
    return;
  }
  CloseHandle(thread);
  testing::UnitTest::GetInstance()->listeners().Append(
      new WatchdogListener(state));
}

// The runner's way to tell a failed Wine start, or a Wine exit that failed
// after the tests had given their verdict, from a failing test (see
// testing/wine/run_program.sh): the file it names is made first thing and
// receives the verdict of RUN_ALL_TESTS once it is known. The name is not
// passed on to the programs the tests start.
wchar_t g_verdict_path[MAX_PATH] = {};

// Makes the runner's file anew with `text` in it.
void WriteVerdictFile(std::string_view text) {
  HANDLE file = CreateFileW(g_verdict_path, GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  if (!text.empty()) {
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
              nullptr);
  }
  CloseHandle(file);
}

void SayMainBegan() {
  constexpr wchar_t kVariable[] = L"TAVIO_TEST_STARTED_FILE";
  const DWORD length =
      GetEnvironmentVariableW(kVariable, g_verdict_path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    g_verdict_path[0] = L'\0';
    return;
  }
  WriteVerdictFile({});
  SetEnvironmentVariableW(kVariable, nullptr);
}

// Written after the program's own output is flushed, so that everything
// the verdict covers is already in the log.
void SayVerdict(int result) {
  if (g_verdict_path[0] == L'\0') return;
  std::fflush(stdout);
  std::fflush(stderr);
  char line[32];
  const int size = std::snprintf(line, sizeof line, "ended %d\n", result);
  WriteVerdictFile(std::string_view(line, static_cast<size_t>(size)));
}

// Children get pipes of their own (ChildProcess); the runner's must not be
// inherited, or a child that outlives this program keeps CTest waiting for
// the end of this program's output.
void KeepTheRunnersPipesToOurselves() {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  SayMainBegan();
  KeepTheRunnersPipesToOurselves();
  long long watchdog_seconds = 0;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) {
      watchdog_seconds = std::atoll(argv[i] + sizeof kFlag - 1);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  testing::InitGoogleTest(&argc, argv);
  if (watchdog_seconds > 0) StartWatchdog(watchdog_seconds);
  const int result = RUN_ALL_TESTS();
  SayVerdict(result);
  return result;
}
