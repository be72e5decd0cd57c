// Start-up cost of the system dictionary: wall time of parsing the
// compiled-in texts and building the three merged indexes, and the memory
// the result holds.
//
// The first figures printed are for one cold build (the service's warm-up
// path, run before Google Benchmark repeats it): wall time, resident memory
// added by the build and peak resident memory of the process.
//
//   cmake -S . -B /tmp/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build /tmp/bench --target dictionary_build_bench
//   taskset -c 0 /tmp/bench/bench/dictionary_build_bench

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "service/dictionary/lookup.h"
#include "service/dictionary/system_dictionary.h"

namespace TavioIME {
namespace {

// Resident set size in MiB from /proc/self/status (field VmRSS).
double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

double peak_resident_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;  // KiB on Linux
}

size_t text_bytes(const SystemDictionaryTexts& texts) {
  size_t bytes = 0;
  for (const auto& source : texts) {
    for (std::string_view t : source) bytes += t.size();
  }
  return bytes;
}

void print_cold_build() {
  const SystemDictionaryTexts& texts = embedded_dictionary_texts();
  double before = resident_mib();
  auto start = std::chrono::steady_clock::now();
  const SystemDictionary& dict = system_dictionary();
  auto end = std::chrono::steady_clock::now();
  double ms = std::chrono::duration<double, std::milli>(end - start).count();
  size_t entries = 0;
  for (const ReadingMap& map : dict.sources) entries += map.entry_count();
  std::printf(
      "system dictionary cold build: %.1f ms; texts %.2f MB, %zu entries; "
      "general %zu records / %zu words, proper noun %zu / %zu, "
      "translation %zu / %zu\n",
      ms, text_bytes(texts) / 1e6, entries, dict.general.records.size(),
      dict.general.words.size(), dict.proper_noun.records.size(),
      dict.proper_noun.words.size(), dict.translation.records.size(),
      dict.translation.words.size());
  std::printf(
      "resident memory: %.1f MiB before, %.1f MiB after (+%.1f MiB); "
      "peak %.1f MiB\n",
      before, resident_mib(), resident_mib() - before, peak_resident_mib());
  std::fflush(stdout);
}

void BM_BuildSystemDictionary(benchmark::State& state) {
  const SystemDictionaryTexts& texts = embedded_dictionary_texts();
  for (auto _ : state) {
    SystemDictionary dict = build_system_dictionary(texts);
    benchmark::DoNotOptimize(dict.general.records.data());
  }
  state.counters["peak_rss_mib"] = peak_resident_mib();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text_bytes(texts)));
}
BENCHMARK(BM_BuildSystemDictionary)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_SearchGeneral(benchmark::State& state) {
  const SystemDictionary& dict = system_dictionary();
  const char* kQueries[] = {"か",     "かん", "こうえん",
                            "がっこ", "し",   "とうきょう"};
  size_t i = 0;
  for (auto _ : state) {
    auto hits = search_index(dict.general, kQueries[i++ % 6], false);
    benchmark::DoNotOptimize(hits.data());
  }
}
BENCHMARK(BM_SearchGeneral)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace TavioIME

int main(int argc, char** argv) {
  TavioIME::print_cold_build();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
