// Start and memory of tavio_service.exe under Wine, a Windows program:
//
//   wine_run.sh bench/service_start_bench.exe [runs] [requests] [service ...]
//       [--learned=N]
//
// `service` is the Windows path of a tavio_service.exe to measure (default:
// this build's); several may be given, for before/after figures taken side
// by side. `--learned=N` gives every started service a user dictionary log
// of N learned pairs, which its warm-up reads and indexes (default 0).
// 1. Process start to the first output line, `runs` rounds (default 40)
//    after one round that only warms caches, of: the trivial program; the
//    dispatcher program (the trivial program that first asks for the
//    service control dispatcher, as every service program must: Wine's
//    share); each service (to its listening line). Every round starts each
//    program once, in an order that rotates from round to round, so that a
//    change of the machine's load reaches all of them alike. Printed per
//    program: median, quartiles, min and max; per service: what it adds to
//    the trivial program and to the dispatcher program, as the difference
//    of the medians and as the median and quartiles of the per-round
//    differences, whose spread is the figure's noise; every further service
//    also against the first.
// 2. The first service's working set (current and peak,
//    GetProcessMemoryInfo) after warm-up and after `requests` Candidates
//    requests (default 10000) sent back to back on one connection.
//
// Before every round the value in which Wine's service manager keeps the
// number of its last service's control pipe is set to a number no pipe has:
// otherwise, once the last service it started (rpcss, say) is running, a
// console program's StartServiceCtrlDispatcherW waits about 10 s for that
// busy pipe before it fails with 1063, and every figure is that wait.

#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/user_dictionary_bench_util.h"
#include "protocol/wire_format.h"
#include "service/dictionary/user_dictionary.h"
#include "service/dictionary/user_dictionary_log.h"
#include "testing/host/service_test_support_win.h"

namespace {

double NowMs() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart) / frequency;
}

// The q-quantile (0 to 1) of `samples`, interpolated between neighbours.
double Quantile(std::vector<double> samples, double q) {
  std::sort(samples.begin(), samples.end());
  const double at = q * static_cast<double>(samples.size() - 1);
  const size_t below = static_cast<size_t>(at);
  const size_t above = std::min(below + 1, samples.size() - 1);
  return samples[below] +
         (samples[above] - samples[below]) * (at - static_cast<double>(below));
}

double Median(const std::vector<double>& samples) {
  return Quantile(samples, 0.5);
}

void PrintTimes(const std::string& what, const std::vector<double>& times) {
  std::printf(
      "%s: start to first line median %.1f ms, quartiles %.1f-%.1f ms, "
      "min %.1f ms, max %.1f ms (%zu runs)\n",
      what.c_str(), Median(times), Quantile(times, 0.25), Quantile(times, 0.75),
      *std::min_element(times.begin(), times.end()),
      *std::max_element(times.begin(), times.end()), times.size());
}

void PrintMemory(const char* when, HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(process, &counters, sizeof(counters))) {
    std::printf("%s: GetProcessMemoryInfo failed (%lu)\n", when,
                GetLastError());
    return;
  }
  std::printf("%s: working set %.1f MiB, peak %.1f MiB\n", when,
              static_cast<double>(counters.WorkingSetSize) / (1 << 20),
              static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20));
}

// A user dictionary log of `pairs` distinct learned pairs, each used once:
// readings of 2-6 hiragana, words of 1-4 kanji, the shape of real entries.
std::string LearnedLog(size_t pairs) {
  std::mt19937 random(7);
  std::string log;
  for (size_t i = 0; i < pairs; ++i) {
    // The number keeps the pairs distinct.
    const std::string reading =
        TavioIME::bench::kana_text(random, 2 + random() % 5, 0x3042, 80);
    const std::string word =
        TavioIME::bench::kana_text(random, 1 + random() % 4, 0x4E00, 5000) +
        std::to_string(i);
    TavioIME::append_user_dictionary_record(reading, word, 1, &log);
  }
  return log;
}

// Starts `service` once with `log` as its user dictionary (none when
// empty); the milliseconds from the start to its listening line, or a
// negative value when it did not start.
double TimeServiceStart(const std::wstring& service, const std::string& log) {
  TavioIME::TestService started(service, L"start");
  if (!log.empty()) {
    std::ofstream out(
        started.dictionary_dir() / TavioIME::kUserDictionaryLogName,
        std::ios::binary);
    out << log;
  }
  const double start = NowMs();
  if (!started.Start()) return -1;
  return NowMs() - start;
}

// The same for a program that prints one line and ends, started with the
// same environment changes as a service, so that only the program differs.
double TimeProgramStart(const wchar_t* program) {
  TavioIME::ChildProcess child;
  const double start = NowMs();
  if (!child.Start(program, {},
                   {{L"TAVIOIME_TEST_PIPE_NAME",
                     TavioIME::UniqueTestPipeName(L"trivial")},
                    {L"TAVIOIME_USER_DICTIONARY_DIR", L"C:\\unused"}}) ||
      !child.WaitForStdout("\n", 60000)) {
    return -1;
  }
  const double elapsed = NowMs() - start;
  (void)child.WaitForExit(10000);
  return elapsed;
}

// See the top of the file. False when the value cannot be set.
bool ForgetLastServicePipe() {
  const DWORD unused = 999;
  return RegSetKeyValueW(HKEY_LOCAL_MACHINE,
                         L"System\\CurrentControlSet\\Control\\ServiceCurrent",
                         nullptr, REG_DWORD, &unused,
                         sizeof unused) == ERROR_SUCCESS;
}

// What `a` adds to `b`, both measured in the same rounds.
void PrintAdded(const char* what, const std::vector<double>& a,
                const std::vector<double>& b) {
  std::vector<double> differences;
  for (size_t i = 0; i < a.size(); ++i) differences.push_back(a[i] - b[i]);
  std::printf(
      "  adds to the %s %.1f ms (difference of the medians); per round: "
      "median %.1f ms, quartiles %.1f-%.1f ms\n",
      what, Median(a) - Median(b), Median(differences),
      Quantile(differences, 0.25), Quantile(differences, 0.75));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> positional;
  size_t learned = 0;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view argument(argv[i]);
    constexpr std::wstring_view kLearned = L"--learned=";
    if (argument.substr(0, kLearned.size()) == kLearned) {
      learned = static_cast<size_t>(_wtoi(argv[i] + kLearned.size()));
    } else {
      positional.emplace_back(argument);
    }
  }
  const int runs =
      positional.size() > 0 ? std::max(1, _wtoi(positional[0].c_str())) : 40;
  const int requests =
      positional.size() > 1 ? std::max(0, _wtoi(positional[1].c_str())) : 10000;
  std::vector<std::wstring> services(
      positional.begin() + std::min<size_t>(2, positional.size()),
      positional.end());
  if (services.empty()) services.emplace_back(TAVIO_SERVICE_EXE);
  const std::string log = LearnedLog(learned);
  if (learned != 0) {
    std::printf("every service loads %zu learned pairs (%zu bytes of log)\n",
                learned, log.size());
  }

  // Program 0 is the trivial program, 1 the dispatcher program, 2 to n+1
  // the services.
  constexpr size_t kFirstService = 2;
  const size_t programs = services.size() + kFirstService;
  auto name_of = [&](size_t program) -> std::string {
    if (program == 0) return "trivial program";
    if (program == 1) return "dispatcher program";
    if (services.size() == 1) return "tavio_service.exe";
    return "service " + std::to_string(program - 1) + " (" +
           TavioIME::NarrowAscii(services[program - kFirstService]) + ")";
  };
  std::vector<std::vector<double>> times(programs);
  bool forgot = true;
  for (int round = 0; round <= runs; ++round) {
    forgot = ForgetLastServicePipe() && forgot;
    for (size_t k = 0; k < programs; ++k) {
      const size_t program = (k + static_cast<size_t>(round)) % programs;
      const double elapsed =
          program == 0 ? TimeProgramStart(TAVIO_TRIVIAL_EXE)
          : program == 1
              ? TimeProgramStart(TAVIO_DISPATCHER_EXE)
              : TimeServiceStart(services[program - kFirstService], log);
      if (elapsed < 0) {
        std::fprintf(stderr, "%s did not start\n", name_of(program).c_str());
        return 1;
      }
      if (round > 0) times[program].push_back(elapsed);  // round 0 warms up
    }
  }
  if (!forgot) {
    std::printf(
        "warning: the service manager's last pipe number could not be reset; "
        "the dispatcher may have waited for a busy pipe\n");
  }

  for (size_t program = 0; program < programs; ++program) {
    PrintTimes(name_of(program), times[program]);
    if (program >= 1) PrintAdded("trivial program", times[program], times[0]);
    if (program >= kFirstService) {
      PrintAdded("dispatcher program", times[program], times[1]);
    }
    if (program > kFirstService) {
      PrintAdded("service 1", times[program], times[kFirstService]);
    }
  }

  TavioIME::TestService service(services[0], L"memory");
  if (!log.empty()) {
    std::ofstream out(
        service.dictionary_dir() / TavioIME::kUserDictionaryLogName,
        std::ios::binary);
    out << log;
  }
  if (!service.Start()) {
    std::fprintf(stderr, "tavio_service.exe did not start\n");
    return 1;
  }
  PrintMemory("service after warm-up", service.process().handle());
  const char* const inputs[] = {"kanji",
                                "henkan",
                                "nihongo",
                                "hashi",
                                "toukyou",
                                "watashi",
                                "arigatou",
                                "kyou",
                                "konnichiha",
                                "emoji",
                                "a",
                                "shinkansen",
                                "vemoji",
                                "qcat",
                                "vsatou",
                                "kisha",
                                "tabetai",
                                "yoroshiku",
                                "densyadeikimasu",
                                "kyouhaiitenki"};
  TavioIME::RawPipeClient client = service.Connect();
  int failures = 0;
  for (int i = 0; i < requests; ++i) {
    const std::string request = TavioIME::EncodeRequest(
        TavioIME::RequestType::Candidates,
        inputs[static_cast<size_t>(i) % std::size(inputs)],
        static_cast<uint32_t>(i % 3));
    if (!client.Exchange(request, INFINITE)) {
      ++failures;
      break;
    }
  }
  char when[64];
  std::snprintf(when, sizeof(when), "service after %d requests", requests);
  PrintMemory(when, service.process().handle());
  if (failures != 0) std::printf("failures: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
