#ifndef TAVIOIME_TESTING_TRAY_UI_DRIVER_WIN_H_
#define TAVIOIME_TESTING_TRAY_UI_DRIVER_WIN_H_

// Helpers for the tray's Wine tests: pumping this thread's messages while
// waiting for a condition (generous limits: the machine may be loaded, and
// nothing here measures speed), recording ports, finding windows.

#include <windows.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tray/ui_ports_win.h"

namespace TavioIME {

inline constexpr auto kUiWait = std::chrono::seconds(20);

// Dispatches this thread's messages until `done` holds or `timeout`
// passes; true when it held. A WM_QUIT met on the way is dropped.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = kUiWait);
// Dispatches what is queued now.
void PumpPending();

// The first top-level window of `window_class` (any thread of this
// process or another), waiting for it up to `timeout`.
HWND WaitForWindow(const wchar_t* window_class,
                   std::chrono::milliseconds timeout = kUiWait);

struct ShownMessage {
  std::wstring text;
  std::wstring caption;
  MessageIcon icon;
};

// Records message boxes instead of showing them. Thread-safe.
class RecordingMessageBoxes final : public MessageBoxPort {
 public:
  void Show(HWND owner, std::wstring_view text, std::wstring_view caption,
            MessageIcon icon) override;
  [[nodiscard]] std::vector<ShownMessage> Shown() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<ShownMessage> shown_;
};

// Records what would be opened in the browser. Thread-safe.
class RecordingShell final : public ShellOpenPort {
 public:
  void Open(HWND owner, const std::wstring& target) override;
  [[nodiscard]] std::vector<std::wstring> Opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::wstring> opened_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TESTING_TRAY_UI_DRIVER_WIN_H_
