// Captures a window's client area into 32-bpp pixels and writes PNG files,
// for the candidate window's pixel tests, its benchmark and the preview tool.
#ifndef TAVIOIME_TESTING_CANDIDATE_WINDOW_WINDOW_CAPTURE_WIN_H_
#define TAVIOIME_TESTING_CANDIDATE_WINDOW_WINDOW_CAPTURE_WIN_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text_service/candidate_window/candidate_layout.h"

namespace TavioIME {

// Pixels of a capture, top row first, 0x00RRGGBB.
struct WindowCapture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  [[nodiscard]] Rgb At(int x, int y) const {
    const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
    return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
            static_cast<uint8_t>(p)};
  }
};

// The window's client area as it paints itself (PrintWindow, which sends it
// WM_PRINTCLIENT). False when the window or the bitmap is missing.
[[nodiscard]] bool CaptureWindow(HWND hwnd, WindowCapture* capture);

// The screen pixels of `rect` (screen coordinates).
[[nodiscard]] bool CaptureScreen(const RECT& rect, WindowCapture* capture);

// Writes `capture` as a PNG file at `path` with WIC (COM must be
// initialised on the calling thread).
[[nodiscard]] bool WritePng(const WindowCapture& capture,
                            const std::wstring& path);

}  // namespace TavioIME

#endif  // TAVIOIME_TESTING_CANDIDATE_WINDOW_WINDOW_CAPTURE_WIN_H_
