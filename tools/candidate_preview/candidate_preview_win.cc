// candidate_preview: shows the candidate window with one page of candidates
// and writes a PNG of it, to look at the window as a user sees it.
//
//   candidate_preview.exe OUT.png [--sample kanji|emoji] [--selected N]
//                         [--page I] [--pages N] [--gdi] [CANDIDATE...]
//
// Without candidates the sample page is shown (default: the first page the
// service answers for "kanji"). Runs at the DPI of the session; under Wine,
// tools/candidate_preview/write_pictures.sh picks one per run.
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "testing/candidate_window/window_capture_win.h"
#include "text_service/candidate_window/candidate_window_win.h"

namespace {

using TavioIME::CandidateWindow;

struct Sample {
  const wchar_t* name;
  std::vector<std::u16string> candidates;
  int pageCount;
};

// Pages as the conversion service answers "kanji" and "vemoji" (the emoji
// palette).
const Sample kSamples[] = {
    {L"kanji",
     {u"漢字", u"[訳] Chinese characters", u"幹事", u"感じ", u"監事"},
     7},
    {L"emoji",
     {u"絵文字", u"[Emoji] 😀", u"[Emoji] 😃", u"[Emoji] 😄", u"[Emoji] 😁"},
     295},
};

// Processes are per-monitor aware by default under Wine, where asking for
// the V2 context fails with ERROR_INVALID_PARAMETER: try the weaker forms.
void BecomeDpiAware() {
  if (SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
    return;
  if (SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE))
    return;
  SetProcessDPIAware();
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool ParseInt(const wchar_t* text, int* value) {
  wchar_t* end = nullptr;
  const long v = std::wcstol(text, &end, 10);
  if (end == text || *end != L'\0' || v < -1000000 || v > 1000000) return false;
  *value = static_cast<int>(v);
  return true;
}

int Usage() {
  std::fwprintf(stderr,
                L"usage: candidate_preview.exe OUT.png [--sample kanji|emoji] "
                L"[--selected N] [--page I] [--pages N] [--gdi] "
                L"[CANDIDATE...]\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  const std::wstring out = argv[1];
  const Sample* sample = &kSamples[0];
  int selected = 0;
  int page = 0;
  int pages = -1;
  bool gdi = false;
  std::vector<std::u16string> candidates;
  for (int i = 2; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == L"--sample" && hasValue) {
      sample = nullptr;
      for (const Sample& s : kSamples) {
        if (s.name == std::wstring(argv[i + 1])) sample = &s;
      }
      if (sample == nullptr) return Usage();
      ++i;
    } else if (arg == L"--selected" && hasValue) {
      if (!ParseInt(argv[++i], &selected)) return Usage();
    } else if (arg == L"--page" && hasValue) {
      if (!ParseInt(argv[++i], &page)) return Usage();
    } else if (arg == L"--pages" && hasValue) {
      if (!ParseInt(argv[++i], &pages)) return Usage();
    } else if (arg == L"--gdi") {
      gdi = true;
    } else if (arg.starts_with(L"--")) {
      return Usage();
    } else {
      candidates.emplace_back(arg.begin(), arg.end());
    }
  }
  if (candidates.empty()) candidates = sample->candidates;
  if (pages < 0)
    pages = candidates == sample->candidates ? sample->pageCount : 1;

  BecomeDpiAware();
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::fwprintf(stderr, L"candidate_preview: COM initialisation failed\n");
    return 1;
  }
  int rc = 1;
  {
    CandidateWindow window;
    window.ForceColourTextFailureForTesting(gdi);
    if (!window.RegisterAndCreate(GetModuleHandleW(nullptr))) {
      std::fwprintf(stderr,
                    L"candidate_preview: cannot create the window (%lu)\n",
                    GetLastError());
    } else {
      window.Show({40, 40}, candidates, selected, page, pages);
      Pump();
      TavioIME::WindowCapture capture;
      if (!TavioIME::CaptureWindow(window.hwnd(), &capture)) {
        std::fwprintf(stderr, L"candidate_preview: capture failed\n");
      } else if (!TavioIME::WritePng(capture, out)) {
        std::fwprintf(stderr, L"candidate_preview: cannot write %ls\n",
                      out.c_str());
      } else {
        std::wprintf(L"wrote %ls: %d x %d pixels at %d DPI\n", out.c_str(),
                     capture.width, capture.height, window.dpi());
        rc = 0;
      }
      window.Destroy();
    }
  }
  CoUninitialize();
  return rc;
}
