// The candidate window: a top-most popup that lists the current page of
// candidates (at most five rows) with row numbers, annotations and a page
// band, next to the composition. It never takes focus or handles input; the
// text service drives it from its TSF thread only.
//
// Candidates are UTF-16, optionally starting with "[label] " (shown as an
// annotation, see candidate_layout.h). Coordinates are screen pixels.
#ifndef TAVIOIME_TEXT_SERVICE_CANDIDATE_WINDOW_CANDIDATE_WINDOW_WIN_H_
#define TAVIOIME_TEXT_SERVICE_CANDIDATE_WINDOW_CANDIDATE_WINDOW_WIN_H_

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "text_service/candidate_window/candidate_layout.h"

namespace TavioIME {

class ColourTextRenderer;
class RowBitmapCache;

inline constexpr wchar_t kCandidateWindowClass[] = L"TavioIME_CandidateWindow";

class CandidateWindow {
 public:
  CandidateWindow();
  ~CandidateWindow();  // destroys the window if it still exists
  CandidateWindow(const CandidateWindow&) = delete;
  CandidateWindow& operator=(const CandidateWindow&) = delete;

  // Registers the window class in `moduleInstance` (an existing class counts
  // as success) and creates the hidden window at the system DPI. False when
  // either fails; the object then has no window until a later Show manages
  // to create one.
  [[nodiscard]] bool RegisterAndCreate(HINSTANCE moduleInstance);

  // Shows `candidates` (empty ones skipped; five rows at most) with row
  // `selectedIndex` highlighted (none when out of range) and the page band
  // for `pageIndex` of `pageCount`, placed 18 right and 14 below `anchor`
  // (scaled), flipped and clamped to stay inside the anchor monitor's work
  // area. Recreates the window if something destroyed it.
  void Show(POINT anchor, const std::vector<std::u16string>& candidates,
            int selectedIndex, int pageIndex, int pageCount);

  // Moves the highlight; repaints only when the index changes.
  void SetSelection(int index);
  void Hide();
  // Destroys the window, unregisters the class and releases the renderer.
  void Destroy();

  [[nodiscard]] HWND hwnd() const { return hwnd_; }
  [[nodiscard]] bool visible() const { return visible_; }
  [[nodiscard]] int dpi() const { return dpi_; }
  [[nodiscard]] int selectedIndex() const { return selectedIndex_; }
  [[nodiscard]] int pageIndex() const { return pageIndex_; }
  [[nodiscard]] int pageCount() const { return pageCount_; }
  [[nodiscard]] const std::vector<CandidateDisplayItem>& items() const {
    return items_;
  }
  // The installed face the GDI font is created with; empty when none was
  // found (the font then asks for "Yu Gothic UI" and the mapper decides).
  [[nodiscard]] const std::wstring& gdiFaceName() const { return gdiFace_; }

  // What the last paint did, for tests and benchmarks.
  struct PaintStats {
    int paintMessages = 0;  // WM_PAINT handled since creation
    int colourRows = 0;     // bodies of the last paint drawn by the renderer
    int gdiRows = 0;        // bodies of the last paint drawn with GDI
    int cachedRows = 0;     // of colourRows, copied from earlier drawings
  };
  [[nodiscard]] const PaintStats& paintStats() const { return stats_; }
  // Makes the colour-text renderer fail, so every row takes the GDI path.
  void ForceColourTextFailureForTesting(bool fail) { forceGdi_ = fail; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                     LPARAM lParam);
  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  bool Create();
  void Paint(HDC target, const RECT& client);
  HFONT FontForDpi();
  void FreeBackBuffer();
  int DpiForAnchor(POINT anchor) const;

  HWND hwnd_ = nullptr;
  HINSTANCE moduleInstance_ = nullptr;
  bool visible_ = false;
  std::vector<CandidateDisplayItem> items_;
  int selectedIndex_ = 0;
  int pageIndex_ = 0;
  int pageCount_ = 0;
  int dpi_ = kDefaultDpi;
  std::unique_ptr<ColourTextRenderer> renderer_;
  std::unique_ptr<RowBitmapCache> rowCache_;
  HFONT font_ = nullptr;  // owned; created for fontDpi_
  // Back buffer of the last client size, owned.
  HDC backDc_ = nullptr;
  HBITMAP backBitmap_ = nullptr;
  HGDIOBJ backOldBitmap_ = nullptr;
  PixelSize backSize_;
  int fontDpi_ = 0;
  std::wstring gdiFace_;
  PaintStats stats_;
  bool forceGdi_ = false;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_CANDIDATE_WINDOW_CANDIDATE_WINDOW_WIN_H_
