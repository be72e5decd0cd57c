/*
 * Runs the tray process: a hidden window receives the icon's events, the timers and the taskbar's
 * restart message and passes them to the controller, which calls back here to change the icon,
 * show a status or open a window. Two small adapters let the controller reach the settings block
 * and the service client. RunTrayProcess allows one host per session, then runs Start, the message
 * loop and Shutdown in that order. The controller exists from Start to Shutdown, and messages
 * outside that span get default handling. Menus and their bitmaps are built anew each time one
 * opens.
 */
#include "tray/tray_host_win.h"

#include <commctrl.h>
#include <objbase.h>

#include <cstdlib>

#include "tray/about_window_win.h"
#include "tray/profile_source_win.h"
#include "tray/tray_model.h"
#include "tray/win_text_win.h"
#include "tray/word_registration_win.h"

namespace TavioIME {
namespace {

constexpr int kMenuBitmapSize = 24;
constexpr COLORREF kModeOutline = RGB(80, 96, 116);
constexpr COLORREF kBadgeFill = RGB(220, 38, 38);
constexpr COLORREF kBadgeOutline = RGB(185, 28, 28);
constexpr UINT kContextMenuEvent = 123;  // WM_CONTEXTMENU
constexpr UINT kRightButtonUp = 517;     // WM_RBUTTONUP
constexpr UINT kLeftButtonUp = 514;      // WM_LBUTTONUP
constexpr UINT kSelectEvent = 1024;      // NIN_SELECT

// A 24 × 24 bitmap compatible with the screen, filled with the menu colour,
// drawn by `draw` on a memory DC.
template <typename Draw>
HBITMAP MakeMenuBitmap(Draw draw) {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return nullptr;
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen DC on purpose: a new memory DC holds a monochrome bitmap, and a bitmap
  // compatible with it would be monochrome too.
  HBITMAP bitmap =
      CreateCompatibleBitmap(screen, kMenuBitmapSize, kMenuBitmapSize);
  if (dc != nullptr && bitmap != nullptr) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, kMenuBitmapSize, kMenuBitmapSize};
    FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
    draw(dc, GetDeviceCaps(screen, LOGPIXELSY));
    // A bitmap can be selected into one DC at a time, so it must be released here before the menu
    // can draw it. The caller owns the returned bitmap.
    SelectObject(dc, old);
  }
  if (dc != nullptr) DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// Builds submenus by calling itself for an item's children. An attached submenu belongs to its
// parent, so one DestroyMenu on the top menu frees the whole tree. Returns null if the menu cannot
// be created.
HMENU BuildMenuItems(const std::vector<MenuItem>& items) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  for (const MenuItem& item : items) {
    const std::wstring text = ToWide(item.text);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_FTYPE | MIIM_STATE | MIIM_ID;
    info.fType = item.radio ? MFT_RADIOCHECK : MFT_STRING;
    info.fState = (item.checked ? MFS_CHECKED : 0) |
                  (item.disabled ? MFS_DISABLED | MFS_GRAYED : 0);
    info.wID = static_cast<UINT>(item.command);
    // The cast is needed because the field is not const. InsertMenuItemW copies the string, so
    // `text` need not outlive this pass of the loop.
    info.dwTypeData = const_cast<wchar_t*>(text.c_str());
    if (!item.children.empty()) {
      info.fMask |= MIIM_SUBMENU;
      info.hSubMenu = BuildMenuItems(item.children);
    }
    // Inserting at the current count appends, which keeps menu positions equal to indexes in
    // `items`; BuildMenu relies on that.
    InsertMenuItemW(menu, GetMenuItemCount(menu), TRUE, &info);
  }
  return menu;
}

bool AttachBitmap(HMENU menu, UINT item, bool by_position, HBITMAP bitmap) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_BITMAP;
  info.hbmpItem = bitmap;
  return SetMenuItemInfoW(menu, item, by_position, &info) != 0;
}

}  // namespace

// An environment variable that is set and not empty replaces the normal pipe name, which lets a
// test use its own pipe.
std::wstring TrayPipeName() {
  if (const wchar_t* name = _wgetenv(L"TAVIOIME_TEST_PIPE_NAME")) {
    if (*name != L'\0') return name;
  }
  return kServicePipeName;
}

class TrayHost::BlockPort final : public SettingsPort {
 public:
  explicit BlockPort(SettingsBlock& block) : block_(block) {}
  bool Open(bool writable) override { return block_.Open(writable); }
  void Close() override { block_.Close(); }
  bool IsValid() const override { return block_.IsValid(); }
  InputState Read() const override { return block_.Read(); }
  bool Write(const InputState& state) override { return block_.Write(state); }

 private:
  SettingsBlock& block_;
};

// Holds a reference to the host's started flag and not a copy, so it follows Start and Shutdown.
// Until the client has started, IsRunning is false and the controller sends nothing.
class TrayHost::SenderPort final : public SettingsSenderPort {
 public:
  SenderPort(ServiceClient& client, const bool& started)
      : client_(client), started_(started) {}
  bool IsRunning() const override { return started_ && client_.IsRunning(); }
  bool EnqueueSettings(const InputState& s) override {
    return client_.EnqueueSettings(s.inputMode, s.fullWidth, s.keyboardLayout,
                                   s.punctuationStyle, s.upperCase);
  }

 private:
  ServiceClient& client_;
  const bool& started_;
};

// Fills unset options with the system's message boxes and shell and the program's own folder.
// block_ and client_ are built from options_, so options_ must stay declared before them in the
// class. No window or icon is created yet.
TrayHost::TrayHost(HINSTANCE instance, TrayHostOptions options)
    : instance_(instance),
      options_(std::move(options)),
      block_(options_.settingsBlockName),
      client_(std::make_unique<ServiceClient>(options_.pipeName)) {
  if (options_.boxes == nullptr) options_.boxes = &SystemMessageBoxes();
  if (options_.shell == nullptr) options_.shell = &SystemShell();
  if (options_.licenseFolder.empty()) {
    options_.licenseFolder = ThisProgramFolder();
  }
  block_port_ = std::make_unique<BlockPort>(block_);
  sender_port_ = std::make_unique<SenderPort>(*client_, client_started_);
}

TrayHost::~TrayHost() { Shutdown(); }

// Valid from Start until Shutdown, as controller_ is null outside that time; the same goes for
// profileActive.
const InputState& TrayHost::state() const { return controller_->state(); }

bool TrayHost::profileActive() const { return controller_->profileActive(); }

// Creates the window first, since the icon and timers need its handle, then the controller, and
// last the client and timers. Returns false if the window or the icon cannot be made; after a
// missing icon the client and timers are already running, so Shutdown is needed in that case too.
bool TrayHost::Start() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_LINK_CLASS;
  InitCommonControlsEx(&controls);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance_;
  window_class.lpszClassName = kTrayWindowClass;
  if (RegisterClassExW(&window_class) == 0) {
    // A class that already exists can be used, but class_registered_ stays false so that Shutdown
    // leaves it to whoever registered it.
    if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  } else {
    class_registered_ = true;
  }
  // An ordinary top-level window without size or WS_VISIBLE. A message-only window would not do,
  // because it does not receive broadcasts such as TaskbarCreated.
  window_ = CreateWindowExW(0, kTrayWindowClass, kTrayWindowTitle, 0, 0, 0, 0,
                            0, nullptr, nullptr, instance_, this);
  if (window_ == nullptr) return false;
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // The result can be ignored: without a window, the panel's Show and Hide return at once and the
  // tray works without a status display.
  osd_.Create(instance_);

  ProfileSource* profiles = options_.profiles;
  // A source given in the options wins. If the TSF objects cannot be made, `profiles` stays null
  // and the controller skips its profile checks.
  if (profiles == nullptr) {
    auto tsf = std::make_unique<TsfProfileSource>();
    if (tsf->HasObjects()) {
      own_profiles_ = std::move(tsf);
      profiles = own_profiles_.get();
    }
  }
  TrayShellPort& shell = *this;
  controller_ = std::make_unique<TrayController>(*block_port_, *sender_port_,
                                                 shell, profiles);
  {
    RegistryReminderStore store;
    reminder_ = LoadUpdateReminder(store, NowFiletime());
  }
  controller_->Start();

  icon_data_ = NOTIFYICONDATAW{};
  icon_data_.cbSize = sizeof icon_data_;
  icon_data_.hWnd = window_;
  icon_data_.uID = kTrayIconId;
  // NIF_GUID identifies the icon by guidItem, so later changes and the removal must use this same
  // structure.
  icon_data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_GUID;
  icon_data_.uCallbackMessage = kTrayCallbackMessage;
  icon_data_.guidItem = kTrayIconGuid;
  wcscpy_s(icon_data_.szTip, L"TavioIME");
  const bool icon_loaded = LoadIcon();

  // The flag must be set before the initial settings are sent: SenderPort reads it, and with false
  // the settings would be dropped without notice.
  client_started_ = client_->Start();
  controller_->SendInitialSettings();
  RecomputeUpdateDue();
  SetTimer(window_, kFollowTimer, kFollowTimerMs, nullptr);
  SetTimer(window_, kProfileTimer, kProfileTimerMs, nullptr);
  return icon_loaded;
}

// Tries the system's small icon size, then 16 × 16. The old icon is destroyed once a new one has
// loaded, so a failure leaves the current icon in use.
bool TrayHost::LoadIcon() {
  HICON icon = static_cast<HICON>(LoadImageW(
      instance_, MAKEINTRESOURCEW(kIconResourceId), IMAGE_ICON,
      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  if (icon == nullptr) {
    icon = static_cast<HICON>(LoadImageW(
        instance_, MAKEINTRESOURCEW(kIconResourceId), IMAGE_ICON, 16, 16, 0));
  }
  if (icon == nullptr) return false;
  if (icon_ != nullptr) DestroyIcon(icon_);
  icon_ = icon;
  icon_data_.hIcon = icon_;
  return true;
}

bool TrayHost::AddIconIfNeeded() {
  if (icon_shown_ || window_ == nullptr || icon_ == nullptr) {
    return icon_shown_;
  }
  if (!Shell_NotifyIconW(NIM_ADD, &icon_data_)) return false;
  // The version must be set again after every NIM_ADD. Version 4 puts the event in the low word of
  // lparam, which is where Handle looks for it.
  icon_data_.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &icon_data_);
  icon_shown_ = true;
  return true;
}

// Can run more than once, as RunTrayProcess calls it and the destructor calls it again: each
// handle or flag is cleared once dealt with. The timers and the client stop first, so no new work
// arrives while the rest is taken down.
void TrayHost::Shutdown() {
  if (window_ != nullptr) {
    KillTimer(window_, kFollowTimer);
    KillTimer(window_, kProfileTimer);
  }
  osd_.Hide();
  if (client_started_) {
    client_->Stop();
    client_started_ = false;
  }
  if (icon_shown_) {
    Shell_NotifyIconW(NIM_DELETE, &icon_data_);
    icon_shown_ = false;
  }
  if (icon_ != nullptr) {
    DestroyIcon(icon_);
    icon_ = nullptr;
  }
  for (HBITMAP bitmap : menu_bitmaps_) DeleteObject(bitmap);
  menu_bitmaps_.clear();
  if (window_ != nullptr) {
    HWND window = window_;
    window_ = nullptr;
    // With the pointer cleared, messages sent during DestroyWindow no longer reach this object.
    // WM_DESTROY is still handled, because WindowProc checks for it before it looks at the
    // pointer.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  // The controller goes first, as it holds a plain pointer to the profile source.
  controller_.reset();
  own_profiles_.reset();
  // Comes after DestroyWindow, since a class cannot be unregistered while one of its windows
  // exists.
  if (class_registered_) {
    UnregisterClassW(kTrayWindowClass, instance_);
    class_registered_ = false;
  }
  osd_.Destroy();
  block_.Close();
}

void TrayHost::RecomputeUpdateDue() {
  reminder_.due = IsUpdateDue(NowFiletime(), reminder_.next);
}

HBITMAP TrayHost::MakeModeBitmap() const {
  // Mode 2 draws the letter A; any other mode draws the hiragana sign.
  const bool alphanumeric = controller_->state().inputMode == 2;
  return MakeMenuBitmap([alphanumeric](HDC dc, int dpi) {
    GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, kModeOutline));
    HGDIOBJ old_pen = SelectObject(dc, pen.get());
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, 2, 2, 22, 22, 5, 5);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    // Turns 11 points into pixels for the screen: at 96 dpi, 11 × 96 / 72 rounds to 15. A dpi of
    // zero or less counts as 96.
    GdiObject<HFONT> font(CreateFontW(
        -MulDiv(11, dpi > 0 ? dpi : 96, 72), 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE,
        FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
        CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Yu Gothic UI"));
    HGDIOBJ old_font = SelectObject(dc, font.get());
    SetTextColor(dc, GetSysColor(COLOR_MENUTEXT));
    SetBkMode(dc, TRANSPARENT);
    RECT box{2, 2, 22, 22};
    DrawTextW(dc, alphanumeric ? L"A" : L"あ", 1, &box,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old_font);
  });
}

HBITMAP TrayHost::MakeBadgeBitmap() const {
  return MakeMenuBitmap([](HDC dc, int) {
    // At the present size of 24 the diameter is 10 and the left edge (24 - 10) / 2 = 7, so the dot
    // spans 7 to 17 both ways.
    const int diameter = kMenuBitmapSize < 20 ? kMenuBitmapSize / 2 : 10;
    const int left = (kMenuBitmapSize - diameter) / 2;
    GdiObject<HBRUSH> brush(CreateSolidBrush(kBadgeFill));
    GdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, kBadgeOutline));
    HGDIOBJ old_brush = SelectObject(dc, brush.get());
    HGDIOBJ old_pen = SelectObject(dc, pen.get());
    Ellipse(dc, left, left, left + diameter, left + diameter);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
  });
}

HMENU TrayHost::BuildMenu() {
  const std::vector<MenuItem> items =
      BuildTrayMenu(controller_->state(), reminder_.due);
  HMENU menu = BuildMenuItems(items);
  if (menu == nullptr) return nullptr;
  // Takes over the bitmap. A menu does not free its item bitmaps, so an attached one is kept in
  // menu_bitmaps_ until DestroyTrayMenu, and one that could not be attached is deleted at once.
  auto attach = [&](HMENU target, UINT item, bool by_position, HBITMAP bitmap) {
    if (bitmap == nullptr) return;
    if (AttachBitmap(target, item, by_position, bitmap)) {
      menu_bitmaps_.push_back(bitmap);
    } else {
      DeleteObject(bitmap);
    }
  };
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].bitmap == MenuBitmap::Mode) {
      attach(menu, static_cast<UINT>(i), true, MakeModeBitmap());
    } else if (items[i].bitmap == MenuBitmap::UpdateBadge) {
      attach(menu, static_cast<UINT>(i), true, MakeBadgeBitmap());
      for (const MenuItem& child : items[i].children) {
        if (child.bitmap == MenuBitmap::UpdateBadge) {
          // By command: SetMenuItemInfo finds it inside the submenu.
          attach(menu, static_cast<UINT>(child.command), false,
                 MakeBadgeBitmap());
        }
      }
    }
  }
  return menu;
}

// The menu goes before the bitmaps, because its items still refer to them.
void TrayHost::DestroyTrayMenu(HMENU menu) {
  if (menu != nullptr) DestroyMenu(menu);
  for (HBITMAP bitmap : menu_bitmaps_) DeleteObject(bitmap);
  menu_bitmaps_.clear();
}

void TrayHost::ShowMenu() {
  POINT at{};
  if (!GetPhysicalCursorPos(&at) && !GetCursorPos(&at)) return;
  // Done just before building, so that the badge reflects the time of opening and not the time of
  // start-up.
  RecomputeUpdateDue();
  HMENU menu = BuildMenu();
  if (menu == nullptr) return;
  // Without the foreground, the menu would stay open when the user clicks elsewhere.
  SetForegroundWindow(window_);
  const int command = static_cast<int>(
      TrackPopupMenuEx(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                       at.x, at.y, window_, nullptr));
  // Zero means that the menu was dismissed without a choice. TrackPopupMenuEx handles messages
  // while it is open, so the controller is checked again here, and window_ below.
  if (command != 0 && controller_ != nullptr) controller_->OnCommand(command);
  DestroyTrayMenu(menu);
  // Posting an empty message after TrackPopupMenuEx is the known way to make the next opening of a
  // notification icon's menu work properly.
  if (window_ != nullptr) PostMessageW(window_, WM_NULL, 0, 0);
}

void TrayHost::ShowStatus(std::u16string_view text) { osd_.Show(text); }

void TrayHost::HideStatus() { osd_.Hide(); }

void TrayHost::ReloadIcon(int32_t) {
  if (!LoadIcon()) return;
  // An icon that is not shown needs no call: icon_data_ already holds the new handle for the next
  // NIM_ADD.
  if (icon_shown_) Shell_NotifyIconW(NIM_MODIFY, &icon_data_);
}

void TrayHost::OpenWordRegistration() {
  OpenWordRegistrationWindow(window_, instance_, client_.get(),
                             *options_.boxes);
}

void TrayHost::OpenAbout() {
  OpenAboutWindow(
      window_, AboutContext{instance_, options_.shell, options_.licenseFolder});
}

void TrayHost::RunUpdateCommand() {
  RegistryReminderStore store;
  // Replaces the cached reminder, so the next menu computes its badge from the new due time.
  reminder_ = RunUpdateReminderCommand(store, NowFiletime());
  options_.shell->Open(window_, ToWide(UpdatePageUrl()));
}

LRESULT CALLBACK TrayHost::WindowProc(HWND window, UINT message, WPARAM wparam,
                                      LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* self =
      reinterpret_cast<TrayHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Checked before `self`, which Shutdown has cleared by the time it destroys the window. Posting
  // the quit message is what ends the loop in RunTrayProcess.
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  // While Start is still creating the window there is no controller yet, and Handle uses it
  // without checking.
  if (self == nullptr || self->controller_ == nullptr) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->Handle(message, wparam, lparam);
}

LRESULT TrayHost::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kTrayCallbackMessage) {
    switch (LOWORD(lparam)) {
      case kContextMenuEvent:
      case kRightButtonUp:
        ShowMenu();
        break;
      case kLeftButtonUp:
      case kSelectEvent:
        controller_->OnIconToggle();
        break;
      default:
        break;
    }
    return 0;
  }
  // A restarted taskbar has lost the icon, so the flag is cleared first; otherwise AddIconIfNeeded
  // would return early. The test for zero matters: if registering the message failed, the WM_NULL
  // posted by ShowMenu, which is 0, would match.
  if (taskbar_created_ != 0 && message == taskbar_created_) {
    icon_shown_ = false;
    AddIconIfNeeded();
    return 0;
  }
  switch (message) {
    case WM_COMMAND:
      controller_->OnCommand(LOWORD(wparam));
      return 0;
    case WM_TIMER:
      if (wparam == kFollowTimer) {
        controller_->OnFollowTimer();
        return 0;
      }
      if (wparam == kProfileTimer) {
        controller_->OnProfileTimer();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

// Returns 0 when another host already runs, 1 when the mutex, the start or the message loop fails,
// and otherwise the code from the quit message, which is 0 for a destroyed window.
int RunTrayProcess(HINSTANCE instance) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kTrayMutexName);
  if (mutex == nullptr) {
    // CoUninitialize must match a successful CoInitializeEx, so each way out tests `com`. A failed
    // initialisation does not stop the tray.
    if (SUCCEEDED(com)) CoUninitialize();
    return 1;
  }
  // CreateMutexW returns a handle even when the mutex exists already; just the last error tells
  // the cases apart, so it must be read before another call can change it.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Another tray host runs in this session.
    CloseHandle(mutex);
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
  }
  int exit_code = 1;
  {
    // The host lives in its own block so that it is destroyed, with any TSF objects it holds,
    // before the mutex is released and COM is closed.
    TrayHostOptions options;
    options.pipeName = TrayPipeName();
    TrayHost host(instance, std::move(options));
    if (host.Start()) {
      // A failure here does not end the process: the TaskbarCreated message tries again.
      host.AddIconIfNeeded();
      MSG msg;
      BOOL got;
      // GetMessageW returns 0 for the quit message and -1 for an error, so a plain test for
      // nonzero would keep looping on errors.
      while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      exit_code = got == 0 ? static_cast<int>(msg.wParam) : 1;
    }
    host.Shutdown();
  }
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  if (SUCCEEDED(com)) CoUninitialize();
  return exit_code;
}

}  // namespace TavioIME
