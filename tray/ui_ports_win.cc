/*
 * Forwards the two ports to MessageBoxW and ShellExecuteW. Each port is a single object without
 * state, created on first use and handed out by reference, so callers do not own it.
 */
#include "tray/ui_ports_win.h"

#include <shellapi.h>

namespace TavioIME {
namespace {

class SystemMessageBoxPort final : public MessageBoxPort {
 public:
  void Show(HWND owner, std::wstring_view text, std::wstring_view caption,
            MessageIcon icon) override {
    UINT flags = MB_OK;
    switch (icon) {
      case MessageIcon::Warning:
        flags |= MB_ICONWARNING;
        break;
      case MessageIcon::Information:
        flags |= MB_ICONINFORMATION;
        break;
      case MessageIcon::Error:
        flags |= MB_ICONERROR;
        break;
    }
    // A string_view need not end in a null character, which MessageBoxW relies on, so both texts
    // are copied first.
    const std::wstring text_copy(text);
    const std::wstring caption_copy(caption);
    MessageBoxW(owner, text_copy.c_str(), caption_copy.c_str(), flags);
  }
};

class SystemShellPort final : public ShellOpenPort {
 public:
  void Open(HWND owner, const std::wstring& target) override {
    // An empty target starts nothing, and the result of ShellExecuteW is dropped.
    if (target.empty()) return;
    ShellExecuteW(owner, L"open", target.c_str(), nullptr, nullptr,
                  SW_SHOWNORMAL);
  }
};

}  // namespace

MessageBoxPort& SystemMessageBoxes() {
  static SystemMessageBoxPort port;
  return port;
}

ShellOpenPort& SystemShell() {
  static SystemShellPort port;
  return port;
}

}  // namespace TavioIME
