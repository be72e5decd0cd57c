#ifndef TAVIOIME_TRAY_UI_PORTS_WIN_H_
#define TAVIOIME_TRAY_UI_PORTS_WIN_H_

// Message boxes and the shell's "open" verb behind small ports: the
// program uses the system's, tests record what would have been shown or
// opened (message boxes opened from a command handler are not painted
// under Wine, and a browser is not wanted in a test).

#include <windows.h>

#include <string>
#include <string_view>

#include "tray/word_registration_model.h"

namespace TavioIME {

class MessageBoxPort {
 public:
  virtual ~MessageBoxPort() = default;
  // A modal message box owned by `owner` with an OK button.
  virtual void Show(HWND owner, std::wstring_view text,
                    std::wstring_view caption, MessageIcon icon) = 0;
};

class ShellOpenPort {
 public:
  virtual ~ShellOpenPort() = default;
  // Opens `target` (an address) with the "open" verb; failures are not
  // reported.
  virtual void Open(HWND owner, const std::wstring& target) = 0;
};

// MessageBoxW and ShellExecuteW.
[[nodiscard]] MessageBoxPort& SystemMessageBoxes();
[[nodiscard]] ShellOpenPort& SystemShell();

}  // namespace TavioIME

#endif  // TAVIOIME_TRAY_UI_PORTS_WIN_H_
