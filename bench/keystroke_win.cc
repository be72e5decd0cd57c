// Keystroke cost of the text service, hosted in our TSF host, against the
// real tavio_service.exe on a pipe of its own, with the production
// deadlines. Prints the median and p99 of
//   - a letter: OnTestKeyDown + OnKeyDown through the host, including the
//     synchronous composition edit session (no synchronous request);
//   - Space after a reading: the same, including the synchronous
//     DefaultCommit exchange and the queued commit.
//
//   wine_run.sh bench/keystroke_bench.exe [rounds]

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testing/client/child_process_win.h"
#include "testing/tsf_host/key_script.h"
#include "testing/tsf_host/tsf_host_win.h"
#include "text_service/text_service_win.h"

namespace TavioIME {
namespace {

using Clock = std::chrono::steady_clock;

void PumpMessages(tsf_host::HostContext* context) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&message);
  }
  context->PumpEditSessions();
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(
      values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[index];
}

void Report(const char* name, const std::vector<double>& ms) {
  std::printf("%-28s n=%zu median=%.3f ms p99=%.3f ms max=%.3f ms\n", name,
              ms.size(), Percentile(ms, 0.5), Percentile(ms, 0.99),
              Percentile(ms, 1.0));
}

int Run(int rounds) {
  const std::wstring pipe = UniquePipeName(L"keystroke-bench");
  PipeServerProcess server;
  if (!server.Start(TAVIO_SERVICE_EXE, pipe)) {
    std::fprintf(stderr, "the service did not start listening\n");
    return 1;
  }
  TextServiceOptions options;
  options.pipeName = pipe;
  options.settingsName = UniqueObjectName(L"Local\\TavioIME.KeystrokeBench");
  options.candidateView = [] { return std::make_unique<NullCandidateView>(); };
  auto* service = new TavioTextService(std::move(options));
  auto* threadMgr = new tsf_host::HostThreadMgr();
  auto* context = new tsf_host::HostContext();
  threadMgr->SetFocusContext(context);
  service->Activate(threadMgr, 1);

  std::string error;
  const auto letters = *tsf_host::ParseKeyScript("kanji", &error);
  const auto escape = *tsf_host::ParseKeyScript("{Esc}", &error);
  const auto space = *tsf_host::ParseKeyScript(" ", &error);
  std::vector<double> letterMs;
  std::vector<double> spaceMs;
  int unreachable = 0;
  auto press = [&](const tsf_host::KeyStroke& key) {
    const auto start = Clock::now();
    threadMgr->PressKey(key.vk, key.lParam);
    const auto end = Clock::now();
    threadMgr->ReleaseKey(key.vk, key.lParam);
    return std::chrono::duration<double, std::milli>(end - start).count();
  };
  // Waits for the answer to the last letter, as a person reading it would.
  auto settle = [&] {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until) {
      PumpMessages(context);
      const TextServiceCore& core = service->core();
      if (!core.candidates().empty() && core.serviceReachable()) break;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
  };
  for (int round = 0; round < rounds; ++round) {
    for (const tsf_host::KeyStroke& key : letters) {
      letterMs.push_back(press(key));
      PumpMessages(context);
    }
    if (round % 2 == 0) {
      press(escape[0]);
      PumpMessages(context);
      continue;
    }
    settle();
    spaceMs.push_back(press(space[0]));
    if (!service->core().serviceReachable()) ++unreachable;
    PumpMessages(context);
  }
  Report("letter OnKeyDown", letterMs);
  Report("Space with DefaultCommit", spaceMs);
  std::printf("DefaultCommit past its 8 ms deadline: %d of %zu\n", unreachable,
              spaceMs.size());

  service->Deactivate();
  context->PumpEditSessions();
  context->TerminateComposition();
  service->Release();
  threadMgr->SetFocusContext(nullptr);
  context->Release();
  threadMgr->Release();
  server.Kill();
  return 0;
}

}  // namespace
}  // namespace TavioIME

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
  return TavioIME::Run(rounds);
}
