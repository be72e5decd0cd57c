// Round trip of ServiceClient::Send for a Candidates request against a pipe
// server started from the given program with --test-pipe=<a pipe of its
// own>: the fake server, or tavio_service.exe.
//
//   client_round_trip SERVER.exe [REQUESTS] [READING]
//
// SERVER may be a Windows path or, under Wine, an absolute Unix path.
// Prints the median, p99 and worst time of Send in milliseconds and how
// many sends failed.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/service_client.h"
#include "testing/client/child_process_win.h"

namespace TavioIME {
namespace {

double Percentile(const std::vector<double>& sorted, double fraction) {
  const size_t index =
      static_cast<size_t>(fraction * (sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

void Measure(ServiceClient& client, int requests, const std::string& reading,
             bool fresh_connection) {
  std::vector<double> times;
  times.reserve(static_cast<size_t>(requests));
  int failures = 0;
  uint32_t last_error = 0;
  std::string last_message;
  for (int i = 0; i < requests; ++i) {
    if (fresh_connection) client.Stop();
    const auto start = std::chrono::steady_clock::now();
    const IpcCandidateResponse r =
        client.Send(RequestType::Candidates, reading, 0);
    const auto end = std::chrono::steady_clock::now();
    times.push_back(
        std::chrono::duration<double, std::milli>(end - start).count());
    if (!r.ok) {
      ++failures;
      last_error = r.errorCode;
      last_message = r.errorMessage;
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("client_round_trip: %d Candidates sends of \"%s\", %s\n",
              requests, reading.c_str(),
              fresh_connection ? "each on a fresh connection"
                               : "on one kept connection");
  std::printf("  median %.3f ms  p99 %.3f ms  max %.3f ms  failures %d",
              Percentile(times, 0.5), Percentile(times, 0.99), times.back(),
              failures);
  if (failures > 0) {
    std::printf(" (last: %lu %s)", static_cast<unsigned long>(last_error),
                last_message.c_str());
  }
  std::printf("\n");
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: client_round_trip SERVER.exe [REQUESTS] [READING]\n");
    return 2;
  }
  const std::wstring server_program = WindowsPath(argv[1]);
  const int requests = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  const std::string reading = argc > 3 ? argv[3] : "kanji";

  const std::wstring pipe = UniquePipeName(L"RoundTrip");
  PipeServerProcess server;
  if (!server.Start(server_program, pipe)) {
    std::fprintf(stderr, "the server did not start listening\n");
    return 1;
  }
  ServiceClient client(pipe);
  // The first send connects to a server that has not served anyone yet.
  const IpcCandidateResponse first =
      client.Send(RequestType::Candidates, reading, 0);
  std::printf("client_round_trip: first send %.3f ms (%s)\n", first.elapsedMs,
              first.ok ? "ok" : first.errorMessage.c_str());
  for (int i = 0; i < 50; ++i) {
    (void)client.Send(RequestType::Candidates, reading, 0);
  }

  Measure(client, requests, reading, /*fresh_connection=*/false);
  // Stop on a client whose worker does not run only closes the pipe: every
  // send then connects first, as after the service dropped an idle client.
  Measure(client, std::max(1, requests / 4), reading,
          /*fresh_connection=*/true);
  return 0;
}

}  // namespace
}  // namespace TavioIME

int main(int argc, char** argv) { return TavioIME::Run(argc, argv); }
