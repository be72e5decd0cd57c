/*
 * Shows the about and licence windows and gives the reminder and licence code its real clock,
 * registry and disk. An open function registers the window class, fills a WindowStyle and passes
 * it as creation data; the window procedure stores it at WM_NCCREATE and uses it until
 * WM_NCDESTROY. WM_CREATE makes the fonts and then the children, WM_SIZE places them from the
 * layout functions, and link clicks end in OpenTarget. Both procedures offer a message to
 * HandleCommon first and handle what is left themselves.
 */
#include "tray/about_window_win.h"

#include <commctrl.h>

#include <memory>
#include <vector>

#include "tray/win_text_win.h"

namespace TavioIME {
namespace {

constexpr COLORREF kTextColour = RGB(31, 41, 55);
constexpr COLORREF kPanelColour = RGB(248, 250, 252);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// These ids link a control to its rectangle in WM_SIZE and its clicks in WM_COMMAND, so they must
// be distinct within a window.
enum AboutId {
  kAboutTitle = 2101,
  kAboutSubtitle = 2102,
  kAboutBody = 2103,
  kAboutSite = 2104,
  kAboutSupport = 2105,
  kAboutLicense = 2106,
  kAboutClose = 2107,
};

enum LicenseId {
  kLicenseText = 2001,
  kLicenseTitle = 2002,
  kLicenseIntro = 2003,
  kLicenseLinks = 2004,
  kLicenseClose = 2005,
};

// Fonts and brushes of one window, scaled for its display's dpi.
struct WindowStyle {
  // Kept with the window because link clicks arrive long after the opening call has returned, and
  // they need the shell and the data for opening the licence window.
  AboutContext context;
  int dpi = 96;
  GdiObject<HFONT> title;
  GdiObject<HFONT> subtitle;
  GdiObject<HFONT> body;
  GdiObject<HFONT> small;
  // The brushes are returned to Windows from the colour messages and stay owned here, so they have
  // to live as long as the controls paint.
  GdiObject<HBRUSH> panel;
  GdiObject<HBRUSH> white;
  bool isLicense = false;    // the licence window (else the about window)
  std::wstring licenseText;  // the licence window's text
};

// Without a device context dpi stays 0, which EffectiveDpi turns into 96. A null window is
// allowed: GetDC then gives the context of the whole screen.
int DisplayDpi(HWND window) {
  HDC dc = GetDC(window);
  int dpi = 0;
  if (dc != nullptr) {
    dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
  }
  return EffectiveDpi(dpi);
}

HFONT MakeFont(int points, int weight, int dpi) {
  return CreateFontW(FontHeightForPoints(points, dpi), 0, 0, 0, weight, FALSE,
                     FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
}

// Has to run before the children are made, because they are handed these fonts at creation.
void MakeStyle(HWND window, WindowStyle* style) {
  style->dpi = DisplayDpi(window);
  style->title.Reset(MakeFont(20, 700, style->dpi));
  style->subtitle.Reset(MakeFont(12, 600, style->dpi));
  style->body.Reset(MakeFont(10, 400, style->dpi));
  style->small.Reset(MakeFont(9, 400, style->dpi));
  style->panel.Reset(CreateSolidBrush(kPanelColour));
  style->white.Reset(CreateSolidBrush(kWhite));
}

// Null before WM_NCCREATE has stored the pointer and after WM_NCDESTROY has cleared it. Windows
// sends WM_GETMINMAXINFO before WM_NCCREATE, so handlers must cope with null.
WindowStyle* StyleOf(HWND window) {
  return reinterpret_cast<WindowStyle*>(
      GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Creates the child at zero size; the parent's WM_SIZE gives it a place later. The id travels in
// the menu parameter, as Windows expects for child windows. The result is null when the class is
// not registered, which AddLink relies on.
HWND AddChild(HWND parent, const wchar_t* window_class,
              const std::wstring& text, int id, DWORD style, DWORD ex_style,
              HFONT font) {
  HWND child = CreateWindowExW(
      ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0,
      0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)),
      nullptr);
  if (child != nullptr && font != nullptr) {
    // WM_SETFONT does not hand over ownership: the control only uses the font, and the WindowStyle
    // keeps it alive.
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  return child;
}

// A link control with `markup`, or, when link controls are not available
// (common controls before version 6), a flat left-aligned button showing
// `plain`.
void AddLink(HWND parent, const std::wstring& link_class,
             const std::wstring& markup, const std::wstring& plain, int id,
             HFONT font) {
  if (AddChild(parent, link_class.c_str(), markup, id, WS_TABSTOP, 0, font) !=
      nullptr) {
    return;
  }
  // The button takes the same id, so layout works unchanged, but its clicks arrive as WM_COMMAND
  // and not as WM_NOTIFY. That is why both procedures handle link ids in WM_COMMAND too.
  AddChild(parent, L"BUTTON", plain, id,
           WS_TABSTOP | BS_PUSHBUTTON | BS_FLAT | BS_LEFT, 0, font);
}

// Both strings go into the markup unescaped, so they must not contain quotes or angle brackets.
// The target comes back as szUrl when the link is used.
std::wstring Anchor(const std::wstring& target, const std::wstring& text) {
  return L"<a href=\"" + target + L"\">" + text + L"</a>";
}

void Move(HWND window, int id, const LayoutRect& rect) {
  // A control that could not be created is skipped, and the others are still placed.
  if (HWND child = GetDlgItem(window, id)) {
    MoveWindow(child, rect.x, rect.y, rect.width, rect.height, TRUE);
  }
}

void CentreOnMonitor(HWND window) {
  // An owned window goes to its owner's monitor, others to the monitor nearest to where Windows
  // put them.
  HWND owner = GetWindow(window, GW_OWNER);
  HMONITOR monitor = MonitorFromWindow(owner != nullptr ? owner : window,
                                       MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is filled in first.
  info.cbSize = sizeof info;
  RECT bounds{};
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info) ||
      !GetWindowRect(window, &bounds)) {
    return;
  }
  // The work area leaves out the taskbar, and its origin is not zero on every monitor, hence the
  // added left and top. For a work area of 1920 × 1040 at the origin, a 640 × 500 window lands at
  // 640, 270.
  const RECT& work = info.rcWork;
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  SetWindowPos(window, nullptr,
               work.left + ((work.right - work.left) - width) / 2,
               work.top + ((work.bottom - work.top) - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool RegisterWindowClass(HINSTANCE instance, const wchar_t* name,
                         WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResourceId));
  // Windows takes a system colour index plus one in place of a brush handle.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = name;
  // A class left from an earlier opening counts as success, so the windows can be opened
  // repeatedly. GetLastError is consulted only after a failed registration, when its value is
  // meaningful.
  return RegisterClassExW(&window_class) != 0 ||
         GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Opens a link's target: the licence link opens the licence window and is
// never handed to the shell.
void OpenTarget(HWND window, WindowStyle* style, const std::wstring& target) {
  if (target == ToWide(kLicenseLinkTarget)) {
    OpenLicenseWindow(window, style->context);
  } else if (!target.empty() && style->context.shell != nullptr) {
    style->context.shell->Open(window, target);
  }
}

// Shared by both windows: creation data, link notifications, colours and
// the end of the style resources.
bool HandleCommon(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                  LRESULT* result) {
  // May be null for early messages, so the cases that read it check first. A true result means
  // *result is the final answer; false lets the calling procedure go on with the message.
  WindowStyle* style = StyleOf(window);
  switch (message) {
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      // A link reports a mouse click as NM_CLICK and the Enter key as NM_RETURN; both open the
      // target. For a link control the notification data is an NMLINK that begins with the NMHDR.
      if (style != nullptr && header != nullptr &&
          (header->code == NM_CLICK || header->code == NM_RETURN)) {
        const auto* link = reinterpret_cast<const NMLINK*>(lparam);
        OpenTarget(window, style, link->item.szUrl);
        *result = 0;
        return true;
      }
      return false;
    }
    // A read-only edit control asks for its colours with WM_CTLCOLORSTATIC, so the licence text
    // arrives under the same message as the labels and has to be told apart by its id.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
      if (style == nullptr) return false;
      HDC dc = reinterpret_cast<HDC>(wparam);
      HWND control = reinterpret_cast<HWND>(lparam);
      SetTextColor(dc, kTextColour);
      if (style->isLicense && GetDlgCtrlID(control) == kLicenseText) {
        // The edit control gets the same white behind its letters as its brush paints around them;
        // otherwise the text would stand on strips of another colour.
        SetBkColor(dc, kWhite);
        *result = reinterpret_cast<LRESULT>(style->white.get());
      } else {
        // Labels draw without a text background, so the panel brush shows through between the
        // letters.
        SetBkMode(dc, TRANSPARENT);
        *result = reinterpret_cast<LRESULT>(style->panel.get());
      }
      return true;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      *result = 0;
      return true;
    // The last message a window gets, after its children are gone, so no control still uses the
    // fonts when they are freed. The stored pointer is cleared before the delete, so StyleOf gives
    // null to the calling procedure, which then passes the message on to DefWindowProcW.
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      delete style;
      return false;
    default:
      return false;
  }
}

LRESULT CALLBACK AboutProc(HWND window, UINT message, WPARAM wparam,
                           LPARAM lparam) {
  // Handled ahead of HandleCommon, because the style must be stored before WM_CREATE looks it up.
  // DefWindowProcW still has to run here, as it sets the window title and lets creation continue.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  LRESULT result = 0;
  if (HandleCommon(window, message, wparam, lparam, &result)) return result;
  WindowStyle* style = StyleOf(window);
  switch (message) {
    case WM_CREATE: {
      // Returning −1 makes CreateWindowExW fail and give back null.
      if (style == nullptr) return -1;
      // Fonts come first and children second. The order of the children below is also the tab
      // order, from the links to the close button.
      MakeStyle(window, style);
      const std::wstring site = ToWide(VendorSiteUrl());
      const std::wstring support = ToWide(SupportPageUrl());
      AddChild(window, L"STATIC", L"TavioIME Pro（タービオ入力）", kAboutTitle,
               0, 0, style->title.get());
      AddChild(window, L"STATIC", L"Version v1.1.1  |  Pro", kAboutSubtitle, 0,
               0, style->subtitle.get());
      AddChild(window, L"STATIC",
               L"TavioIME Pro は、Windows "
               L"向けの商用日本語入力ソフトウェアです。\n日本語変換、予測候補、"
               L"単語登録とユーザー学習をローカルで処理します。\n",
               kAboutBody, 0, 0, style->body.get());
      // The first text carries the link markup, the second is what a plain button shows when link
      // controls are missing.
      AddLink(window, style->context.linkClass,
              L"公式サイト\u3000" + Anchor(site, site), L"公式サイト  " + site,
              kAboutSite, style->body.get());
      AddLink(window, style->context.linkClass,
              L"使用ヘルプ\u3000" + Anchor(support, support),
              L"使用ヘルプ  " + support, kAboutSupport, style->body.get());
      AddLink(window, style->context.linkClass,
              L"ライセンス\u3000" + Anchor(ToWide(kLicenseLinkTarget),
                                           L"商用製品ライセンスを表示"),
              L"ライセンス  商用製品ライセンスを表示", kAboutLicense,
              style->body.get());
      AddChild(window, L"BUTTON", L"閉じる", kAboutClose,
               WS_TABSTOP | BS_DEFPUSHBUTTON, 0, style->body.get());
      return 0;
    }
    case WM_SIZE: {
      if (style == nullptr) break;
      // The first WM_SIZE follows WM_CREATE, so the children exist by then. The dpi is the one the
      // fonts were made with, which keeps text and rectangles in proportion.
      const AboutLayout layout =
          LayOutAbout(LOWORD(lparam), HIWORD(lparam), style->dpi);
      Move(window, kAboutTitle, layout.title);
      Move(window, kAboutSubtitle, layout.subtitle);
      Move(window, kAboutBody, layout.body);
      Move(window, kAboutSite, layout.site);
      Move(window, kAboutSupport, layout.support);
      Move(window, kAboutLicense, layout.license);
      Move(window, kAboutClose, layout.close);
      return 0;
    }
    case WM_COMMAND:
      // Other notification codes fall through to DefWindowProcW.
      if (style == nullptr || HIWORD(wparam) != BN_CLICKED) break;
      switch (LOWORD(wparam)) {
        case kAboutSite:
          OpenTarget(window, style, ToWide(VendorSiteUrl()));
          return 0;
        case kAboutSupport:
          OpenTarget(window, style, ToWide(SupportPageUrl()));
          return 0;
        case kAboutLicense:
          OpenLicenseWindow(window, style->context);
          return 0;
        case kAboutClose:
        // IsDialogMessage turns the Esc key into IDCANCEL with a high word of 0, which equals
        // BN_CLICKED and so passes the check above.
        case IDCANCEL:
          DestroyWindow(window);
          return 0;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK LicenseProc(HWND window, UINT message, WPARAM wparam,
                             LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  LRESULT result = 0;
  if (HandleCommon(window, message, wparam, lparam, &result)) return result;
  WindowStyle* style = StyleOf(window);
  switch (message) {
    case WM_CREATE: {
      if (style == nullptr) return -1;
      MakeStyle(window, style);
      const std::wstring site = ToWide(VendorSiteUrl());
      const std::wstring company = ToWide(CompanySiteUrl());
      const std::wstring site_domain = ToWide(VendorDomain());
      const std::wstring company_domain = ToWide(CompanyDomain());
      AddChild(window, L"STATIC", L"TavioIME Pro 商用ライセンス", kLicenseTitle,
               0, 0, style->title.get());
      AddChild(window, L"STATIC",
               L"TavioIME Pro の商用製品ライセンスと利用条件をご確認ください。",
               kLicenseIntro, 0, 0, style->body.get());
      AddLink(window, style->context.linkClass,
              L"公式サイト\u3000" + Anchor(site, site_domain) +
                  L"\u3000 / \u3000企業情報\u3000" +
                  Anchor(company, company_domain),
              L"公式サイト  " + site_domain + L" / " + company_domain,
              kLicenseLinks, style->body.get());
      // The whole text is set at creation. It must already have CR LF line ends, since a multiline
      // edit control does not break at a lone LF by default; ComposeLicenseText sees to that.
      HWND text =
          AddChild(window, L"EDIT", style->licenseText, kLicenseText,
                   WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                   WS_EX_CLIENTEDGE, style->small.get());
      if (text != nullptr) {
        SendMessageW(text, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
                     MAKELPARAM(14, 14));
      }
      AddChild(window, L"BUTTON", L"閉じる", kLicenseClose,
               WS_TABSTOP | BS_DEFPUSHBUTTON, 0, style->body.get());
      return 0;
    }
    case WM_SIZE: {
      if (style == nullptr) break;
      const LicenseLayout layout =
          LayOutLicense(LOWORD(lparam), HIWORD(lparam), style->dpi);
      Move(window, kLicenseTitle, layout.title);
      Move(window, kLicenseIntro, layout.intro);
      Move(window, kLicenseLinks, layout.links);
      Move(window, kLicenseText, layout.text);
      Move(window, kLicenseClose, layout.close);
      return 0;
    }
    case WM_COMMAND:
      if (style == nullptr || HIWORD(wparam) != BN_CLICKED) break;
      switch (LOWORD(wparam)) {
        // Reached from the fallback button, which shows both domains but has a single click; it
        // opens the product site.
        case kLicenseLinks:
          OpenTarget(window, style, ToWide(VendorSiteUrl()));
          return 0;
        case kLicenseClose:
        case IDCANCEL:
          DestroyWindow(window);
          return 0;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND CreateStyledWindow(HWND owner, const AboutContext& context,
                        const wchar_t* window_class, const wchar_t* title,
                        int width, int height,
                        std::unique_ptr<WindowStyle> style) {
  // The outer size is scaled by the owner's display, since the new window does not exist yet. 640
  // × 500 at 120 dpi becomes 800 × 625, borders and caption included, so the client area is
  // smaller.
  const int dpi = DisplayDpi(owner);
  HWND window = CreateWindowExW(
      WS_EX_APPWINDOW, window_class, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
      CW_USEDEFAULT, ScaleLength(width, dpi), ScaleLength(height, dpi), owner,
      nullptr, context.instance, style.get());
  if (window == nullptr) return nullptr;
  style.release();  // owned by the window from here on
  // Centred while still hidden, so the window does not appear in one place and jump to another.
  CentreOnMonitor(window);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return window;
}

}  // namespace

HWND OpenAboutWindow(HWND owner, const AboutContext& context) {
  // The class must exist before CreateWindowExW names it. Each successful call opens another
  // window; an open one is not looked up.
  if (!RegisterWindowClass(context.instance, kAboutWindowClass, AboutProc)) {
    return nullptr;
  }
  auto style = std::make_unique<WindowStyle>();
  style->context = context;
  return CreateStyledWindow(owner, context, kAboutWindowClass,
                            L"TavioIME Pro について", 640, 500,
                            std::move(style));
}

HWND OpenLicenseWindow(HWND owner, const AboutContext& context) {
  if (!RegisterWindowClass(context.instance, kLicenseWindowClass,
                           LicenseProc)) {
    return nullptr;
  }
  auto style = std::make_unique<WindowStyle>();
  style->context = context;
  style->isLicense = true;
  // The files are read in full before the window is created, so the reader is needed only inside
  // this call. When neither file gives text, the window opens with the not-found message. The
  // folder must end in a backslash, because the file names are appended directly.
  DiskLicenseFiles files;
  style->licenseText =
      ToWide(LoadLicenseText(files, ToU16(context.licenseFolder)));
  return CreateStyledWindow(owner, context, kLicenseWindowClass,
                            L"TavioIME Pro 商用ライセンス", 880, 700,
                            std::move(style));
}

std::wstring ThisProgramFolder() {
  std::vector<wchar_t> path(MAX_PATH + 1);
  const DWORD length =
      GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A full buffer means the path was cut off, so it counts as failure, like a length of 0.
  // ProgramFolder applies its own limit after this, which leaves 259 characters as the longest
  // path accepted.
  if (length == 0 || length >= path.size()) return {};
  return ToWide(ProgramFolder(
      ToU16(std::wstring_view(path.data(), static_cast<size_t>(length)))));
}

uint64_t NowFiletime() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 bits is
  // undefined.
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

bool RegistryReminderStore::Open() {
  // Releases a key from an earlier Open, whose handle would otherwise be lost when key_ is
  // overwritten.
  Close();
  return RegCreateKeyExW(HKEY_CURRENT_USER, kReminderKey, 0, nullptr, 0,
                         KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_,
                         nullptr) == ERROR_SUCCESS;
}

StoredReminder RegistryReminderStore::Read() {
  StoredReminder stored;
  if (key_ == nullptr) return stored;
  uint64_t value = 0;
  DWORD type = 0;
  // Goes in as the buffer's capacity and comes back as the number of bytes stored.
  DWORD size = sizeof value;
  const LONG status = RegQueryValueExW(key_, kReminderValue, nullptr, &type,
                                       reinterpret_cast<BYTE*>(&value), &size);
  // Only a value that does not exist counts as missing. Other failures are reported as present
  // with size 0, which LoadUpdateReminder treats as damaged; both end in a new reminder time.
  if (status == ERROR_FILE_NOT_FOUND) return stored;
  stored.present = true;
  stored.isQword = type == REG_QWORD;
  // A value too large for the buffer is damaged all the same.
  stored.size = status == ERROR_SUCCESS ? size : 0;
  stored.value = status == ERROR_SUCCESS ? value : 0;
  return stored;
}

bool RegistryReminderStore::Write(uint64_t filetime) {
  if (key_ == nullptr) return false;
  return RegSetValueExW(key_, kReminderValue, 0, REG_QWORD,
                        reinterpret_cast<const BYTE*>(&filetime),
                        sizeof filetime) == ERROR_SUCCESS;
}

void RegistryReminderStore::Close() {
  if (key_ != nullptr) {
    RegCloseKey(key_);
    // Clearing the handle makes a second Close do nothing, and makes Read and Write see that the
    // store is closed.
    key_ = nullptr;
  }
}

std::optional<uint64_t> DiskLicenseFiles::Size(const std::u16string& path) {
  // Sharing for reading only means the open fails while another program holds the file open for
  // writing, and the file then counts as missing.
  HANDLE file =
      CreateFileW(ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  const bool ok = GetFileSizeEx(file, &size) != 0;
  // Closed before the result is looked at, so no return path leaves the handle open.
  CloseHandle(file);
  if (!ok || size.QuadPart < 0) return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

std::optional<std::string> DiskLicenseFiles::Read(const std::u16string& path) {
  HANDLE file =
      CreateFileW(ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  LARGE_INTEGER size{};
  // The limit is tested again because the file may have grown since Size was called. It bounds the
  // buffer and keeps the length within the DWORD that ReadFile takes.
  bool ok = GetFileSizeEx(file, &size) != 0 && size.QuadPart >= 0 &&
            static_cast<uint64_t>(size.QuadPart) <= kMaxLicenseFileBytes;
  if (ok) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // An empty file skips ReadFile and yields an empty string, which is distinct from the nullopt
    // of a failure.
    ok = bytes.empty() ||
         (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read,
                   nullptr) != 0);
    // Cuts the buffer to what was really read, so a file that shrank in the meantime leaves no
    // trailing zero bytes in the text.
    bytes.resize(ok ? read : 0);
  }
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return bytes;
}

}  // namespace TavioIME
