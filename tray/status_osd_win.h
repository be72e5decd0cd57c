#ifndef TAVIOIME_TRAY_STATUS_OSD_WIN_H_
#define TAVIOIME_TRAY_STATUS_OSD_WIN_H_

#include <windows.h>

#include <string>
#include <string_view>

#include "tray/status_osd_model.h"

namespace TavioIME {

inline constexpr wchar_t kStatusOsdClass[] = L"TavioIME_StatusOsd";

// The fading, click-through status panel (520 × 68 pixels, topmost, never
// activated). All calls on the thread that created it.
class StatusOsdWindow {
 public:
  StatusOsdWindow() = default;
  ~StatusOsdWindow();
  StatusOsdWindow(const StatusOsdWindow&) = delete;
  StatusOsdWindow& operator=(const StatusOsdWindow&) = delete;

  // Registers the class and creates the hidden window; true when it
  // exists afterwards.
  bool Create(HINSTANCE instance);
  // Shows `text` (UTF-16) at full opacity for the hold, then fades.
  void Show(std::u16string_view text);
  void Hide();
  void Destroy();

  [[nodiscard]] HWND window() const { return window_; }
  [[nodiscard]] const StatusOsdModel& model() const { return model_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam);
  void Perform(const OsdStep& step);
  void Paint(HDC dc);

  HINSTANCE instance_ = nullptr;
  HWND window_ = nullptr;
  StatusOsdModel model_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TRAY_STATUS_OSD_WIN_H_
