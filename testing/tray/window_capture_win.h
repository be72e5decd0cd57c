#ifndef TAVIOIME_TESTING_TRAY_WINDOW_CAPTURE_WIN_H_
#define TAVIOIME_TESTING_TRAY_WINDOW_CAPTURE_WIN_H_

// A window's own picture (PrintWindow into a 32-bpp top-down DIB), for
// pixel checks and PNG screenshots: Xvfb has no window manager and no
// compositor, so the window is asked to draw itself.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TavioIME {

struct Capture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top to bottom

  [[nodiscard]] COLORREF At(int x, int y) const;  // RGB()
  // Pixels whose three channels are all at least `level`.
  [[nodiscard]] int CountBrighterThan(int level) const;
  // Pixels equal to `colour` (RGB()).
  [[nodiscard]] int Count(COLORREF colour) const;
};

// The whole window (PW_RENDERFULLCONTENT is not needed under Wine).
[[nodiscard]] Capture CaptureWindow(HWND window);

// What the screen shows in `window`'s rectangle (for menus, which do not
// answer WM_PRINT under every system).
[[nodiscard]] Capture CaptureScreenArea(HWND window);
[[nodiscard]] Capture CaptureScreenRect(const RECT& area);

// Side by side, top-aligned, on `background` (for composed screenshots).
[[nodiscard]] Capture Compose(const std::vector<Capture>& parts, int gap,
                              COLORREF background);

// Writes a PNG with WIC; false on failure. COM must be initialised.
bool WritePng(const Capture& capture, const std::wstring& path);

}  // namespace TavioIME

#endif  // TAVIOIME_TESTING_TRAY_WINDOW_CAPTURE_WIN_H_
