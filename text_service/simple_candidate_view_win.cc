/*
 * Draws a topmost popup list of candidates with GDI. RegisterAndCreate makes the window, still
 * hidden, and must succeed before the other calls show anything; Show copies the list, sizes the
 * window with Measure and forces a repaint, and SetSelection repaints with another row marked.
 * WindowProc finds the object through the window's user data and hands WM_PAINT to Paint, which
 * draws from the copied members. Measure and Paint share the row height, padding, font and text
 * layout, so a change to one needs the same change in the other.
 */
#include "text_service/simple_candidate_view_win.h"

#include <algorithm>
#include <string>

#include "text_service/character_conversion.h"

namespace TavioIME {
namespace {

constexpr int kRowHeight = 30;  // pixels at 96 dpi
constexpr int kPadding = 8;
constexpr int kFontHeight = 20;
constexpr COLORREF kBackground = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kSelected = RGB(0xCC, 0xE4, 0xFF);
constexpr COLORREF kText = RGB(0x20, 0x20, 0x20);
constexpr COLORREF kAnnotation = RGB(0x80, 0x80, 0x80);

// wchar_t is 16 bits on Windows, so the cast fits; the pointer is valid only while text lives
// unchanged.
const wchar_t* Chars(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// "[人名] 山田" -> "人名"; empty without a label.
std::u16string Label(const std::u16string& candidate) {
  // In the example the closing bracket is at index 3, so two characters from index 1 are taken.
  // Empty brackets give an empty label too.
  if (!candidate.starts_with(u'[')) return {};
  const size_t close = candidate.find(u']');
  if (close == std::u16string::npos) return {};
  return candidate.substr(1, close - 1);
}

}  // namespace

SimpleCandidateView::~SimpleCandidateView() { Destroy(); }

bool SimpleCandidateView::RegisterAndCreate(HINSTANCE instance) {
  instance_ = instance;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &SimpleCandidateView::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kSimpleCandidateListClass;
  // A class already registered under the same name is accepted.
  if (!RegisterClassW(&windowClass) &&
      GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return false;
  }
  // The last argument reaches WindowProc in WM_NCCREATE. WS_EX_NOACTIVATE keeps a click from
  // making this the foreground window.
  window_ =
      CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW,
                      kSimpleCandidateListClass, L"", WS_POPUP | WS_BORDER, 0,
                      0, 10, 10, nullptr, nullptr, instance, this);
  if (window_ == nullptr) return false;
  // A negative height asks for the character height, without the internal leading.
  font_ = CreateFontW(-kFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Yu Gothic UI");
  return true;
}

SIZE SimpleCandidateView::Measure() {
  HDC dc = GetDC(window_);
  HGDIOBJ old = SelectObject(dc, font_);
  int width = 120;
  for (const std::u16string& candidate : candidates_) {
    // The 5 stands for whichever row number Paint puts there.
    const std::u16string text = u"5  " + CandidateText(candidate);
    const std::u16string label = Label(candidate);
    SIZE size{};
    GetTextExtentPoint32W(dc, Chars(text), static_cast<int>(text.size()),
                          &size);
    SIZE labelSize{};
    if (!label.empty()) {
      GetTextExtentPoint32W(dc, Chars(label), static_cast<int>(label.size()),
                            &labelSize);
      // Space between text and label, besides the padding at both edges added below.
      labelSize.cx += 3 * kPadding;
    }
    width = std::max<int>(width, size.cx + labelSize.cx + 2 * kPadding);
  }
  SelectObject(dc, old);
  ReleaseDC(window_, dc);
  const int rows = static_cast<int>(candidates_.size()) + 1;  // + page row
  // The extra 2 covers the one-pixel border on each side. Three candidates give 4 rows, so 4 * 30
  // + 2 = 122 pixels of height.
  return SIZE{width + 2, rows * kRowHeight + 2};
}

void SimpleCandidateView::Show(POINT anchor,
                               const std::vector<std::u16string>& candidates,
                               int selectedIndex, int pageIndex,
                               int pageCount) {
  if (window_ == nullptr) return;
  candidates_ = candidates;
  selectedIndex_ = selectedIndex;
  pageIndex_ = pageIndex;
  pageCount_ = pageCount < 1 ? 1 : pageCount;
  const SIZE size = Measure();
  SetWindowPos(window_, HWND_TOPMOST, anchor.x, anchor.y, size.cx, size.cy,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(window_, nullptr, TRUE);
  UpdateWindow(window_);
}

void SimpleCandidateView::SetSelection(int index) {
  // An index outside the list is accepted and marks no row.
  if (window_ == nullptr || index == selectedIndex_) return;
  selectedIndex_ = index;
  InvalidateRect(window_, nullptr, TRUE);
  UpdateWindow(window_);
}

void SimpleCandidateView::Hide() {
  if (window_ != nullptr) ShowWindow(window_, SW_HIDE);
}

void SimpleCandidateView::Destroy() {
  if (window_ != nullptr) {
    // The window goes first: its class cannot be unregistered while it exists, and it paints with
    // the font. Cleared handles let the destructor call this again.
    DestroyWindow(window_);
    window_ = nullptr;
    UnregisterClassW(kSimpleCandidateListClass, instance_);
  }
  if (font_ != nullptr) {
    DeleteObject(font_);
    font_ = nullptr;
  }
}

void SimpleCandidateView::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  RECT client;
  GetClientRect(window_, &client);
  HBRUSH background = CreateSolidBrush(kBackground);
  FillRect(dc, &client, background);
  DeleteObject(background);
  HGDIOBJ old = SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < candidates_.size(); ++i) {
    RECT row{0, static_cast<LONG>(i) * kRowHeight, client.right,
             static_cast<LONG>(i + 1) * kRowHeight};
    if (static_cast<int>(i) == selectedIndex_) {
      HBRUSH brush = CreateSolidBrush(kSelected);
      FillRect(dc, &row, brush);
      DeleteObject(brush);
    }
    // An empty candidate keeps its row, so the rows below keep their numbers.
    if (candidates_[i].empty()) continue;
    // Row 0 shows 1 and row 8 shows 9; the number is a single character.
    const std::u16string text =
        std::u16string(1, u'1' + i) + u"  " + CandidateText(candidates_[i]);
    SetTextColor(dc, kText);
    RECT textRect = row;
    textRect.left += kPadding;
    DrawTextW(dc, Chars(text), static_cast<int>(text.size()), &textRect,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    const std::u16string label = Label(candidates_[i]);
    if (!label.empty()) {
      SetTextColor(dc, kAnnotation);
      RECT labelRect = row;
      labelRect.right -= kPadding;
      DrawTextW(dc, Chars(label), static_cast<int>(label.size()), &labelRect,
                DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
  // pageIndex_ counts from 0: index 0 of 3 pages reads 1 / 3.
  const std::wstring page =
      std::to_wstring(pageIndex_ + 1) + L" / " + std::to_wstring(pageCount_);
  RECT pageRect{0, static_cast<LONG>(candidates_.size()) * kRowHeight,
                client.right - kPadding, client.bottom};
  SetTextColor(dc, kAnnotation);
  DrawTextW(dc, page.c_str(), static_cast<int>(page.size()), &pageRect,
            DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  // The font must be out of the device context before Destroy can delete it.
  SelectObject(dc, old);
  EndPaint(window_, &paint);
}

LRESULT CALLBACK SimpleCandidateView::WindowProc(HWND window, UINT message,
                                                 WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Null for messages that come before WM_NCCREATE.
  auto* self = reinterpret_cast<SimpleCandidateView*>(
      GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_PAINT:
      // window_ is set only when CreateWindowExW has returned, so a paint during creation takes
      // the default path.
      if (self != nullptr && self->window_ == window) {
        self->Paint();
        return 0;
      }
      break;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;  // the document keeps the focus
    case WM_ERASEBKGND:
      // Paint fills the whole client area, so erasing first would only add flicker.
      return 1;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace TavioIME
