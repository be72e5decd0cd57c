// Writes the README's screenshots of the tray host's windows, each captured
// from the window itself (Xvfb has no window manager to draw frames):
//
//   tray_screenshots OUTPUT_FOLDER LICENCE_FOLDER
//
// menu.png (the popup menu with the mode mark, an open submenu and the
// update badges), status_display.png, word_registration.png, about.png,
// license.png. Run it under Xvfb; it exits 1 when a picture fails.

#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "testing/tray/ui_driver_win.h"
#include "testing/tray/window_capture_win.h"
#include "tray/about_window_win.h"
#include "tray/tray_host_win.h"
#include "tray/word_registration_win.h"

namespace TavioIME {
namespace {

bool Save(const Capture& capture, const std::wstring& folder,
          const wchar_t* name) {
  const bool ok = WritePng(capture, folder + name);
  std::fprintf(stderr, "%ls: %dx%d %s\n", name, capture.width, capture.height,
               ok ? "written" : "FAILED");
  return ok;
}

// The visible popup menu windows, oldest first.
std::vector<HWND> MenuWindows() {
  std::vector<HWND> menus;
  for (HWND w = FindWindowW(L"#32768", nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, L"#32768", nullptr)) {
    if (IsWindowVisible(w)) menus.insert(menus.begin(), w);
  }
  return menus;
}

int Run(const std::wstring& folder, const std::wstring& licence_folder) {
  bool ok = true;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const HINSTANCE instance = GetModuleHandleW(nullptr);

  // A reminder in the past, so the menu carries its badges.
  const uint64_t past = 1;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kReminderKey, 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    RegSetValueExW(key, kReminderValue, 0, REG_QWORD,
                   reinterpret_cast<const BYTE*>(&past), sizeof past);
    RegCloseKey(key);
  }
  RecordingMessageBoxes boxes;
  RecordingShell shell;
  TrayHostOptions options;
  options.pipeName = L"\\\\.\\pipe\\TavioIME.Screenshots.none";
  options.settingsBlockName = L"Local\\TavioIME.Settings.screenshots";
  options.boxes = &boxes;
  options.shell = &shell;
  options.licenseFolder = licence_folder;
  TrayHost host(instance, options);
  if (!host.Start()) {
    std::fprintf(stderr, "the tray host did not start\n");
    return 1;
  }

  // The menu with its first submenu open.
  SetCursorPos(700, 160);
  Capture menu_picture;
  std::thread driver([&] {
    if (WaitForWindow(L"#32768") == nullptr) return;
    // "入力モード設定" opened: the mode mark, the radio check and the
    // badge on "ヘルプと情報" (not highlighted, so in its own colours).
    Sleep(150);
    PostMessageW(MenuWindows().back(), WM_KEYDOWN, VK_DOWN, 0);
    Sleep(150);
    PostMessageW(MenuWindows().back(), WM_KEYDOWN, VK_RIGHT, 0);
    Sleep(600);
    // What the screen shows around both menus, as the user sees them.
    RECT area{};
    for (HWND menu : MenuWindows()) {
      RECT bounds{};
      GetWindowRect(menu, &bounds);
      if (IsRectEmpty(&area)) {
        area = bounds;
      } else {
        UnionRect(&area, &area, &bounds);
      }
    }
    menu_picture = CaptureScreenRect(area);
    for (HWND menu : MenuWindows())
      PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    Sleep(150);
    for (HWND menu : MenuWindows())
      PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  SendMessageW(host.window(), kTrayCallbackMessage, kTrayIconId,
               MAKELPARAM(WM_CONTEXTMENU, 0));
  driver.join();
  ok &= Save(menu_picture, folder, L"menu.png");

  // The status display after a change from the menu.
  SendMessageW(host.window(), WM_COMMAND, 1002, 0);
  PumpPending();
  ok &= Save(CaptureWindow(host.statusDisplay().window()), folder,
             L"status_display.png");
  host.statusDisplay().Hide();

  // The word registration window with a word typed in.
  Capture word_picture;
  std::thread typist([&] {
    HWND window = WaitForWindow(kWordRegistrationClass);
    if (window == nullptr) return;
    while (!(IsWindowVisible(window) && GetDlgItem(window, kCancelButtonId))) {
      Sleep(10);
    }
    SendMessageW(GetDlgItem(window, kWordFieldId), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(L"多日尾"));
    SendMessageW(GetDlgItem(window, kReadingFieldId), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(L"たびお"));
    Sleep(300);
    word_picture = CaptureScreenArea(window);
    SendMessageW(GetDlgItem(window, kCancelButtonId), BM_CLICK, 0, 0);
  });
  OpenWordRegistrationWindow(nullptr, instance, nullptr, boxes);
  typist.join();
  ok &= Save(word_picture, folder, L"word_registration.png");

  const AboutContext context{instance, &shell, licence_folder};
  HWND about = OpenAboutWindow(nullptr, context);
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  ok &= Save(CaptureScreenArea(about), folder, L"about.png");
  DestroyWindow(about);

  HWND licence = OpenLicenseWindow(nullptr, context);
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  ok &= Save(CaptureScreenArea(licence), folder, L"license.png");
  DestroyWindow(licence);

  host.Shutdown();
  CoUninitialize();
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace TavioIME

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: tray_screenshots OUTPUT_FOLDER LICENCE_FOLDER\n");
    return 2;
  }
  std::wstring folder = argv[1];
  std::wstring licence = argv[2];
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  if (!licence.empty() && licence.back() != L'\\') licence += L'\\';
  return TavioIME::Run(folder, licence);
}
