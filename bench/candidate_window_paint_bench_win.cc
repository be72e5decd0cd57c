// Show + paint of a five-row candidate page, the work of one keystroke in
// the candidate window. A Windows program; run it on a display, e.g.
//   build/windows/candidate_window_run.sh 96 \
//     build/windows/bench/candidate_window_paint_bench.exe [rounds] [gdi]
// Prints median, p99 and max in milliseconds for Show (placement, paint and
// the copy to the screen) of two pages shown in turn, for a selection change
// (paint only), and for Show of pages whose texts were never drawn before.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "text_service/candidate_window/candidate_window_win.h"

namespace {

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

double Millis(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

void Report(const char* what, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  const double median = samples[n / 2];
  const double p99 = samples[std::min(n - 1, (n * 99) / 100)];
  std::printf("%-28s rounds %zu  median %.3f ms  p99 %.3f ms  max %.3f ms\n",
              what, n, median, p99, samples.back());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 500;
  if (rounds < 10) rounds = 10;
  // "gdi": every row through the GDI fallback, to compare.
  const bool gdi = argc > 2 && std::string(argv[2]) == "gdi";
  TavioIME::CandidateWindow window;
  window.ForceColourTextFailureForTesting(gdi);
  if (!window.RegisterAndCreate(GetModuleHandleW(nullptr))) {
    std::fprintf(stderr, "cannot create the candidate window\n");
    return 1;
  }
  // Two pages, as typing alternates between readings.
  const std::vector<std::u16string> pages[] = {
      {u"漢字", u"[訳] Chinese characters", u"幹事", u"感じ", u"監事"},
      {u"絵文字", u"[Emoji] 😀", u"[Emoji] 😃", u"[人名] 山田", u"かんじ"},
  };
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> show;
  std::vector<double> select;
  long cachedRows = 0;
  long paintedRows = 0;
  for (int i = -20; i < rounds; ++i) {
    const auto& page = pages[(i + 20) % 2];
    LARGE_INTEGER t0, t1, t2;
    QueryPerformanceCounter(&t0);
    window.Show({200 + (i & 7), 300}, page, 0, 0, 6);
    QueryPerformanceCounter(&t1);
    if (i >= 0) {
      cachedRows += window.paintStats().cachedRows;
      paintedRows +=
          window.paintStats().colourRows + window.paintStats().gdiRows;
    }
    window.SetSelection(1 + (i & 1) * 2);
    UpdateWindow(window.hwnd());
    QueryPerformanceCounter(&t2);
    Pump();
    if (i >= 0) {
      show.push_back(Millis(t0, t1, frequency));
      select.push_back(Millis(t1, t2, frequency));
    }
  }
  // New texts every round: nothing can come from earlier drawings.
  std::vector<double> fresh;
  for (int i = -5; i < rounds / 5; ++i) {
    std::vector<std::u16string> page;
    for (int row = 0; row < 5; ++row) {
      const std::string n = std::to_string((i + 5) * 5 + row);
      page.push_back(u"漢字" + std::u16string(n.begin(), n.end()));
    }
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    window.Show({200 + (i & 7), 300}, page, 0, 0, 6);
    QueryPerformanceCounter(&t1);
    Pump();
    if (i >= 0) fresh.push_back(Millis(t0, t1, frequency));
  }
  std::printf(
      "candidate window at %d DPI, %d rows by the renderer, %d by GDI\n",
      window.dpi(), window.paintStats().colourRows,
      window.paintStats().gdiRows);
  std::printf("rows copied from earlier drawings during Show: %ld of %ld\n",
              cachedRows, paintedRows);
  Report("Show + paint (5 rows)", show);
  Report("SetSelection + paint", select);
  Report("Show + paint, new texts", fresh);
  window.Destroy();
  return 0;
}
