#ifndef TAVIOIME_TRAY_TRAY_HOST_WIN_H_
#define TAVIOIME_TRAY_TRAY_HOST_WIN_H_

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "client/service_client.h"
#include "client/settings_block_win.h"
#include "tray/about_model.h"
#include "tray/profile_check.h"
#include "tray/status_osd_win.h"
#include "tray/tray_controller.h"
#include "tray/ui_ports_win.h"

namespace TavioIME {

inline constexpr wchar_t kTrayWindowClass[] = L"TavioIME_Tray_MessageWindow";
inline constexpr wchar_t kTrayWindowTitle[] = L"TavioIME Tray";
inline constexpr wchar_t kTrayMutexName[] = L"Local\\TavioIME.TrayHost.v2";
inline constexpr UINT kTrayCallbackMessage = 1025;
inline constexpr UINT kTrayIconId = 1;
inline constexpr UINT_PTR kFollowTimer = 1;   // 75 ms
inline constexpr UINT_PTR kProfileTimer = 2;  // 250 ms
inline constexpr UINT kFollowTimerMs = 75;
inline constexpr UINT kProfileTimerMs = 250;
// {6F2A9C41-3B7D-4E58-A1C6-9D04E7B2F5A3}
inline constexpr GUID kTrayIconGuid = {
    0x6F2A9C41,
    0x3B7D,
    0x4E58,
    {0xA1, 0xC6, 0x9D, 0x04, 0xE7, 0xB2, 0xF5, 0xA3}};

// The pipe of the conversion service: TAVIOIME_TEST_PIPE_NAME when set
// (tests), else the service's own.
[[nodiscard]] std::wstring TrayPipeName();

struct TrayHostOptions {
  std::wstring pipeName = kServicePipeName;
  std::wstring settingsBlockName = kSettingsBlockName;
  // The profile check's objects; null: the TSF objects are created.
  ProfileSource* profiles = nullptr;
  MessageBoxPort* boxes = nullptr;  // null: the system's
  ShellOpenPort* shell = nullptr;   // null: the system's
  std::wstring licenseFolder;       // empty: the program's folder
};

// The tray host: hidden message window, notification icon, popup menu,
// timers, status display and the windows the menu opens. One per process,
// on a thread in a single-threaded apartment.
class TrayHost final : private TrayShellPort {
 public:
  TrayHost(HINSTANCE instance, TrayHostOptions options);
  ~TrayHost() override;
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // Start-up; false when the window or the icon cannot be made (call
  // Shutdown then).
  [[nodiscard]] bool Start();
  // Adds the icon unless it is shown; true when it is shown afterwards.
  bool AddIconIfNeeded();
  void Shutdown();

  [[nodiscard]] HWND window() const { return window_; }
  [[nodiscard]] const InputState& state() const;
  [[nodiscard]] bool updateDue() const { return reminder_.due; }
  [[nodiscard]] uint64_t nextReminder() const { return reminder_.next; }
  [[nodiscard]] bool iconShown() const { return icon_shown_; }
  [[nodiscard]] bool profileActive() const;
  [[nodiscard]] StatusOsdWindow& statusDisplay() { return osd_; }

  // The popup menu as shown, with its bitmaps (for tests and screenshots);
  // the caller destroys it with DestroyTrayMenu.
  [[nodiscard]] HMENU BuildMenu();
  void DestroyTrayMenu(HMENU menu);

 private:
  class BlockPort;
  class SenderPort;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void ShowMenu();
  void RecomputeUpdateDue();
  bool LoadIcon();
  HBITMAP MakeModeBitmap() const;
  HBITMAP MakeBadgeBitmap() const;

  // TrayShellPort
  void ShowStatus(std::u16string_view text) override;
  void HideStatus() override;
  void ReloadIcon(int32_t input_mode) override;
  bool IconShown() const override { return icon_shown_; }
  void AddIcon() override { AddIconIfNeeded(); }
  void OpenWordRegistration() override;
  void OpenAbout() override;
  void RunUpdateCommand() override;

  HINSTANCE instance_;
  TrayHostOptions options_;
  HWND window_ = nullptr;
  NOTIFYICONDATAW icon_data_{};
  HICON icon_ = nullptr;
  bool icon_shown_ = false;
  UINT taskbar_created_ = 0;
  SettingsBlock block_;
  std::unique_ptr<ServiceClient> client_;
  bool client_started_ = false;
  StatusOsdWindow osd_;
  std::vector<HBITMAP> menu_bitmaps_;
  std::unique_ptr<ProfileSource> own_profiles_;
  UpdateReminder reminder_;
  std::unique_ptr<BlockPort> block_port_;
  std::unique_ptr<SenderPort> sender_port_;
  std::unique_ptr<TrayController> controller_;
  bool class_registered_ = false;
};

// The process: COM apartment, single-instance mutex, start-up, message
// loop, shutdown. Returns the exit code (0, or 1 when it cannot start).
int RunTrayProcess(HINSTANCE instance);

}  // namespace TavioIME

#endif  // TAVIOIME_TRAY_TRAY_HOST_WIN_H_
