// Load on the conversion service's pipe: starts tavio_service.exe on a
// private pipe, lets 16 clients at once send Candidates requests back to
// back on their own connections, and prints the round-trip times and the
// failures; then the same with Settings requests, which need no conversion,
// for the pipe server's own share. Also prints how long one poll sleep of a
// pipe worker lasts.
//
//   wine_run.sh bench/pipe_load_bench.exe [requests per client] [clients]

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "protocol/wire_format.h"
#include "service/host/worker_thread_win.h"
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

double Percentile(const std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  const size_t index = std::min(
      sorted.size() - 1,
      static_cast<size_t>(fraction * static_cast<double>(sorted.size())));
  return sorted[index];
}

bool IsCandidateReply(const std::optional<std::string>& frame) {
  if (!frame) return false;
  TavioIME::IpcCandidateResponse response;
  TavioIME::DecodeResponse(*frame, &response);
  return response.ok && static_cast<unsigned char>((*frame)[1]) == 5;
}

void PrintPollSleep() {
  TavioIME::PollTimer timer;
  constexpr int kSleeps = 500;
  std::vector<double> sleeps;
  for (int i = 0; i < kSleeps; ++i) {
    const double start = NowMs();
    timer.SleepOneMillisecond();
    sleeps.push_back(NowMs() - start);
  }
  std::sort(sleeps.begin(), sleeps.end());
  std::printf("poll sleep (%s): p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
              timer.high_resolution() ? "high-resolution waitable timer"
                                      : "Sleep(1) at 1 ms timer period",
              Percentile(sleeps, 0.5), Percentile(sleeps, 0.99), sleeps.back());
}

struct LoadResult {
  std::vector<double> times;  // sorted round trips, ms
  double elapsed_ms = 0;
  int failures = 0;
};

// `clients` connections at once, each sending `per_client` requests back to
// back; make_request(client, i) gives each request.
template <typename MakeRequest, typename IsGood>
LoadResult RunLoad(TavioIME::TestService& service, int clients, int per_client,
                   MakeRequest make_request, IsGood is_good) {
  std::vector<std::vector<double>> times(static_cast<size_t>(clients));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  const double start = NowMs();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      TavioIME::RawPipeClient client;
      if (client.ConnectWithin(service.pipe(), 10000) != 0) {
        failures += per_client;
        return;
      }
      for (int i = 0; i < per_client; ++i) {
        const std::string request = make_request(c, i);
        const double sent = NowMs();
        // Blocking reads: the time is the service's, not a poll of ours.
        const std::optional<std::string> reply =
            client.Exchange(request, INFINITE);
        times[static_cast<size_t>(c)].push_back(NowMs() - sent);
        if (!is_good(reply)) {
          ++failures;
          if (client.ConnectWithin(service.pipe(), 10000) != 0) {
            failures += per_client - i - 1;
            return;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  LoadResult result;
  result.elapsed_ms = NowMs() - start;
  for (const auto& client_times : times) {
    result.times.insert(result.times.end(), client_times.begin(),
                        client_times.end());
  }
  std::sort(result.times.begin(), result.times.end());
  result.failures = failures;
  return result;
}

void Print(const char* what, int clients, int per_client, const LoadResult& r) {
  std::printf(
      "%s, %d clients x %d requests: %zu round trips in %.0f ms (%.0f/s)\n"
      "  round trip: p50 %.3f ms, p99 %.3f ms, max %.3f ms; failures: %d\n",
      what, clients, per_client, r.times.size(), r.elapsed_ms,
      1000.0 * static_cast<double>(r.times.size()) / r.elapsed_ms,
      Percentile(r.times, 0.5), Percentile(r.times, 0.99),
      r.times.empty() ? 0.0 : r.times.back(), r.failures);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int per_client = argc > 1 ? _wtoi(argv[1]) : 1000;
  const int clients = argc > 2 ? _wtoi(argv[2]) : 16;
  const char* const readings[] = {
      "kanji",    "henkan", "nihongo",    "hashi", "toukyou", "watashi",
      "arigatou", "kyou",   "konnichiha", "emoji", "a",       "shinkansen"};

  PrintPollSleep();

  TavioIME::TestService service(TAVIO_SERVICE_EXE, L"bench");
  const double start_ms = NowMs();
  if (!service.Start()) {
    std::fprintf(stderr, "tavio_service.exe did not start\n");
    return 1;
  }
  std::printf("service listening after %.0f ms (warm-up included)\n",
              NowMs() - start_ms);

  const LoadResult candidates = RunLoad(
      service, clients, per_client,
      [&](int c, int i) {
        return TavioIME::EncodeRequest(
            TavioIME::RequestType::Candidates,
            readings[static_cast<size_t>(c + i) % std::size(readings)],
            static_cast<uint32_t>(i % 3));
      },
      IsCandidateReply);
  Print("Candidates", clients, per_client, candidates);

  // The pipe server alone: requests that need no conversion.
  const std::string ack = TavioIME::EncodeAcknowledgement();
  const LoadResult settings = RunLoad(
      service, clients, per_client,
      [](int, int) {
        return TavioIME::EncodeRequest(TavioIME::RequestType::Settings,
                                       "0\t0\t0\t0\t0", 0);
      },
      [&](const std::optional<std::string>& reply) { return reply == ack; });
  Print("Settings (no conversion)", clients, per_client, settings);

  const int failures = candidates.failures + settings.failures;
  return failures == 0 ? 0 : 1;
}
