/*
 * Puts the status model on screen as a layered popup that takes no focus and no clicks. Show, Hide
 * and the two timer messages each ask the model for a step, and Perform turns that step into
 * timer, opacity and window calls. Painting reads the text back from the model, so the model must
 * be updated before the window is redrawn. The window finds its object through its user data, set
 * while it is being created.
 */
#include "tray/status_osd_win.h"

#include "tray/win_text_win.h"

namespace TavioIME {
namespace {

constexpr COLORREF kOsdFill = RGB(32, 34, 38);
constexpr COLORREF kOsdOutline = RGB(76, 80, 88);
constexpr COLORREF kOsdTextColour = RGB(248, 248, 250);

// Picks the monitor that holds the foreground window, so the panel appears where the user is
// working, and the primary monitor when there is no foreground window. If the monitor query fails,
// the full primary screen size stands in for the work area.
OsdRect ForegroundWorkArea() {
  HWND foreground = GetForegroundWindow();
  HMONITOR monitor =
      foreground != nullptr
          ? MonitorFromWindow(foreground, MONITOR_DEFAULTTOPRIMARY)
          : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) {
    return {info.rcWork.left, info.rcWork.top, info.rcWork.right,
            info.rcWork.bottom};
  }
  return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

}  // namespace

StatusOsdWindow::~StatusOsdWindow() { Destroy(); }

bool StatusOsdWindow::Create(HINSTANCE instance) {
  if (window_ != nullptr) return true;
  if (instance == nullptr) return false;
  instance_ = instance;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kStatusOsdClass;
  // A class left registered by an earlier window is good enough, so that one error is accepted;
  // any other ends the creation.
  if (RegisterClassExW(&window_class) == 0 &&
      GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return false;
  }
  // Without WS_VISIBLE the window starts hidden. The last argument hands this object to
  // WM_NCCREATE. WS_EX_TRANSPARENT together with WS_EX_LAYERED lets mouse input through to windows
  // of other programs as well.
  window_ =
      CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW |
                          WS_EX_TRANSPARENT | WS_EX_TOPMOST,
                      kStatusOsdClass, L"", WS_POPUP, 0, 0, kOsdWidth,
                      kOsdHeight, nullptr, nullptr, instance, this);
  return window_ != nullptr;
}

void StatusOsdWindow::Show(std::u16string_view text) {
  if (window_ == nullptr) return;
  Perform(model_.Show(text));
}

void StatusOsdWindow::Hide() {
  if (window_ == nullptr) return;
  Perform(model_.Hide());
}

void StatusOsdWindow::Destroy() {
  if (window_ != nullptr) {
    // Clearing window_ first makes WindowProc send the messages of the destruction to
    // DefWindowProcW, so none of them reaches the model or Paint.
    HWND window = window_;
    window_ = nullptr;
    DestroyWindow(window);
  }
  model_ = StatusOsdModel();
}

// The order matters. Old timers stop before a new one starts, so a step that does both ends with
// its timer running. The opacity is set before the window is shown; otherwise a new text could
// first appear at the alpha an earlier fade had left.
void StatusOsdWindow::Perform(const OsdStep& step) {
  if (step.stopTimers) {
    KillTimer(window_, kOsdHoldTimer);
    KillTimer(window_, kOsdFadeTimer);
  }
  if (step.applyAlpha) {
    SetLayeredWindowAttributes(window_, 0, static_cast<BYTE>(model_.alpha()),
                               LWA_ALPHA);
  }
  if (step.show) {
    const OsdPoint at = PlaceStatusOsd(ForegroundWorkArea());
    SetWindowPos(window_, HWND_TOPMOST, at.x, at.y, kOsdWidth, kOsdHeight,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // A panel that is already visible would keep the old text without this; UpdateWindow then
    // paints at once instead of waiting for the message loop.
    InvalidateRect(window_, nullptr, TRUE);
    UpdateWindow(window_);
  }
  if (step.hide) ShowWindow(window_, SW_HIDE);
  if (step.startHold) SetTimer(window_, kOsdHoldTimer, kOsdHoldMs, nullptr);
  if (step.startFade) SetTimer(window_, kOsdFadeTimer, kOsdFadeStepMs, nullptr);
}

void StatusOsdWindow::Paint(HDC dc) {
  RECT client{};
  GetClientRect(window_, &client);
  GdiObject<HBRUSH> fill(CreateSolidBrush(kOsdFill));
  GdiObject<HPEN> outline(CreatePen(PS_SOLID, 1, kOsdOutline));
  HGDIOBJ old_brush = SelectObject(dc, fill.get());
  HGDIOBJ old_pen = SelectObject(dc, outline.get());
  RoundRect(dc, client.left, client.top, client.right, client.bottom, 16, 16);
  // The old pen and brush go back before fill and outline leave scope, since a GDI object should
  // not be deleted while a DC still has it selected.
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);

  // A negative height asks for a character height of 24 pixels, without the internal leading that
  // a positive one would include.
  GdiObject<HFONT> font(CreateFontW(
      -24, 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
      DEFAULT_PITCH | FF_DONTCARE, L"Yu Gothic UI"));
  HGDIOBJ old_font = SelectObject(dc, font.get());
  SetTextColor(dc, kOsdTextColour);
  SetBkMode(dc, TRANSPARENT);
  RECT text_area = client;
  InflateRect(&text_area, -20, -8);
  std::wstring text = ToWide(model_.text());
  // DT_VCENTER works only together with DT_SINGLELINE. DT_NOPREFIX draws an ampersand as it is,
  // and text that is too wide ends in an ellipsis.
  DrawTextW(
      dc, text.c_str(), static_cast<int>(text.size()), &text_area,
      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, old_font);
}

LRESULT CALLBACK StatusOsdWindow::WindowProc(HWND window, UINT message,
                                             WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* self = reinterpret_cast<StatusOsdWindow*>(
      GetWindowLongPtrW(window, GWLP_USERDATA));
  // Also covers messages that arrive while CreateWindowExW is still running, when window_ is not
  // set yet.
  if (self == nullptr || self->window_ != window) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  switch (message) {
    // SetTimer repeats until it is killed. The hold's step stops both timers, so it fires once; a
    // fade tick leaves its timer running until the model answers with a hide.
    case WM_TIMER:
      if (wparam == kOsdHoldTimer) {
        self->Perform(self->model_.OnHoldTimer());
        return 0;
      }
      if (wparam == kOsdFadeTimer) {
        self->Perform(self->model_.OnFadeTimer());
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window, &paint);
      if (dc != nullptr) self->Paint(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      // For this message wparam carries the DC to draw into, so there is no BeginPaint.
      self->Paint(reinterpret_cast<HDC>(wparam));
      return 0;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace TavioIME
