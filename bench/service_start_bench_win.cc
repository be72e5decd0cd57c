// Start and memory of tavio_service.exe under Wine, a Windows program:
//
//   wine_run.sh bench/service_start_bench.exe [runs] [requests] [service]
//
// `service` is the Windows path of another tavio_service.exe to measure
// (default: this build's), for before/after figures.
// 1. Process start to the first output line, `runs` times each (default 20),
//    of the trivial program and of the service (its listening line), median
//    and max, and the difference of the medians: what the service adds.
// 2. The service's working set (current and peak, GetProcessMemoryInfo)
//    after warm-up and after `requests` Candidates requests (default 10000)
//    sent back to back on one connection.

#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/wire_format.h"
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

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

void PrintTimes(const char* what, const std::vector<double>& times) {
  std::printf(
      "%s: start to first line median %.1f ms, max %.1f ms (%zu runs)\n", what,
      Median(times), *std::max_element(times.begin(), times.end()),
      times.size());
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 20;
  const int requests = argc > 2 ? std::max(0, _wtoi(argv[2])) : 10000;
  const std::wstring service_exe = argc > 3 ? argv[3] : TAVIO_SERVICE_EXE;

  std::vector<double> trivial_times;
  for (int i = 0; i <= runs; ++i) {
    TavioIME::ChildProcess child;
    const double start = NowMs();
    if (!child.Start(TAVIO_TRIVIAL_EXE, {}, {}) ||
        !child.WaitForStdout("\n", 60000)) {
      std::fprintf(stderr, "trivial program did not start\n");
      return 1;
    }
    const double elapsed = NowMs() - start;
    (void)child.WaitForExit(10000);
    if (i > 0) trivial_times.push_back(elapsed);  // the first warms caches
  }
  PrintTimes("trivial program", trivial_times);

  std::vector<double> service_times;
  for (int i = 0; i <= runs; ++i) {
    TavioIME::TestService service(service_exe, L"start");
    const double start = NowMs();
    if (!service.Start()) {
      std::fprintf(stderr, "tavio_service.exe did not start\n");
      return 1;
    }
    if (i > 0) service_times.push_back(NowMs() - start);
  }
  PrintTimes("tavio_service.exe", service_times);
  std::printf("the service adds %.1f ms (difference of the medians)\n",
              Median(service_times) - Median(trivial_times));

  TavioIME::TestService service(service_exe, L"memory");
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
