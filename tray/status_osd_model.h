#ifndef TAVIOIME_TRAY_STATUS_OSD_MODEL_H_
#define TAVIOIME_TRAY_STATUS_OSD_MODEL_H_

// The status display's placement and fade, without a window: the Win32
// display feeds it its timer events and applies what it answers. Lengths
// are physical pixels; times are milliseconds.

#include <cstdint>
#include <string>
#include <string_view>

namespace TavioIME {

inline constexpr int kOsdWidth = 520;
inline constexpr int kOsdHeight = 68;
inline constexpr int kOsdShownAlpha = 235;
inline constexpr int kOsdFadeStep = 24;
inline constexpr unsigned kOsdHoldMs = 1000;    // timer 1
inline constexpr unsigned kOsdFadeStepMs = 30;  // timer 2
inline constexpr uintptr_t kOsdHoldTimer = 1;
inline constexpr uintptr_t kOsdFadeTimer = 2;

struct OsdRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct OsdPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const OsdPoint&, const OsdPoint&) = default;
};

// Top-left corner in `work_area`: centred horizontally, its middle at two
// thirds of the height (integer divisions).
[[nodiscard]] OsdPoint PlaceStatusOsd(const OsdRect& work_area);

// What the window must do after an event.
struct OsdStep {
  bool stopTimers = false;  // stop timers 1 and 2 first
  bool startHold = false;   // start timer 1 (kOsdHoldMs)
  bool startFade = false;   // start timer 2 (kOsdFadeStepMs)
  bool applyAlpha = false;  // set the layered opacity to alpha()
  bool show = false;        // place, show and repaint
  bool hide = false;        // hide the window
};

class StatusOsdModel {
 public:
  // A new text: full opacity and a fresh hold. An empty text changes
  // nothing (also while another text fades).
  OsdStep Show(std::u16string_view text);
  OsdStep Hide();
  OsdStep OnHoldTimer();  // timer 1
  OsdStep OnFadeTimer();  // timer 2

  [[nodiscard]] int alpha() const { return alpha_; }
  [[nodiscard]] bool visible() const { return visible_; }
  [[nodiscard]] const std::u16string& text() const { return text_; }

 private:
  std::u16string text_;
  int alpha_ = 0;
  bool visible_ = false;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TRAY_STATUS_OSD_MODEL_H_
