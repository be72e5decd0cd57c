#include "text_service/candidate_window/candidate_window_win.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "text_service/candidate_window/colour_text_renderer_win.h"
#include "text_service/candidate_window/row_bitmap_cache_win.h"

namespace TavioIME {
namespace {

constexpr DWORD kExStyle = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

// GDI faces tried in order; the first is the one the window is designed
// for, the others are Japanese UI faces of older systems.
constexpr const wchar_t* kGdiFaces[] = {L"Yu Gothic UI", L"Meiryo UI",
                                        L"Meiryo", L"MS UI Gothic"};

COLORREF ToColorref(Rgb c) { return RGB(c.r, c.g, c.b); }

RECT ToRect(const PixelRect& r) { return {r.left, r.top, r.right, r.bottom}; }

void Fill(HDC dc, const RECT& rect, Rgb colour) {
  SetDCBrushColor(dc, ToColorref(colour));
  FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

struct FaceQuery {
  const wchar_t* wanted = nullptr;  // null: any Japanese proportional face
  std::wstring found;
};

int CALLBACK CollectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD,
                         LPARAM param) {
  auto* query = reinterpret_cast<FaceQuery*>(param);
  const wchar_t* face = font->lfFaceName;
  if (query->wanted != nullptr) {
    // GDI enumerates a substitute under its own name: only an exact match
    // means the family itself is installed.
    if (_wcsicmp(face, query->wanted) != 0) return 1;
  } else if (face[0] == L'@' || (font->lfPitchAndFamily & 3) == FIXED_PITCH) {
    return 1;  // vertical or monospaced faces make poor list text
  }
  query->found = face;
  return 0;
}

bool FaceInstalled(HDC dc, const wchar_t* face, BYTE charset) {
  LOGFONTW lf{};
  lf.lfCharSet = charset;
  wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  FaceQuery query;
  query.wanted = face;
  EnumFontFamiliesExW(dc, &lf, CollectFace, reinterpret_cast<LPARAM>(&query),
                      0);
  return !query.found.empty();
}

// The GDI face the window draws with. Creating a font for a face that is
// not installed always succeeds and silently maps to whatever the font
// mapper likes, so a face is only taken when it is installed; otherwise the
// system's message font, then any installed Japanese face.
std::wstring ResolveGdiFace() {
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return {};
  std::wstring face;
  for (const wchar_t* candidate : kGdiFaces) {
    if (FaceInstalled(dc, candidate, DEFAULT_CHARSET)) {
      face = candidate;
      break;
    }
  }
  if (face.empty()) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics),
                              &metrics, 0) &&
        metrics.lfMessageFont.lfFaceName[0] != L'\0' &&
        FaceInstalled(dc, metrics.lfMessageFont.lfFaceName, SHIFTJIS_CHARSET)) {
      face = metrics.lfMessageFont.lfFaceName;
    }
  }
  if (face.empty()) {
    LOGFONTW lf{};
    lf.lfCharSet = SHIFTJIS_CHARSET;
    FaceQuery query;
    EnumFontFamiliesExW(dc, &lf, CollectFace, reinterpret_cast<LPARAM>(&query),
                        0);
    face = query.found;
  }
  ReleaseDC(nullptr, dc);
  return face;
}

// Per-monitor DPI of the monitor at `point`, or 0 when the system cannot
// tell (shcore.dll is loaded on demand: it is not on every system).
int MonitorDpi(POINT point) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static GetDpiForMonitorFn getDpiForMonitor = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore == nullptr
               ? nullptr
               : reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(
                     GetProcAddress(shcore, "GetDpiForMonitor")));
  }();
  if (getDpiForMonitor == nullptr) return 0;
  HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
  UINT x = 0;
  UINT y = 0;
  constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
  if (monitor == nullptr ||
      FAILED(getDpiForMonitor(monitor, kEffectiveDpi, &x, &y))) {
    return 0;
  }
  return static_cast<int>(x);
}

}  // namespace

CandidateWindow::CandidateWindow()
    : renderer_(std::make_unique<ColourTextRenderer>()),
      rowCache_(std::make_unique<RowBitmapCache>()) {}

CandidateWindow::~CandidateWindow() { Destroy(); }

bool CandidateWindow::RegisterAndCreate(HINSTANCE moduleInstance) {
  // Called again: one window per object, never a leaked second one.
  if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  moduleInstance_ = moduleInstance;
  return Create();
}

bool CandidateWindow::Create() {
  if (moduleInstance_ == nullptr) return false;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DROPSHADOW | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &CandidateWindow::WindowProc;
  wc.hInstance = moduleInstance_;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kCandidateWindowClass;
  if (RegisterClassExW(&wc) == 0 &&
      GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return false;
  }
  if (gdiFace_.empty()) {
    static const std::wstring resolved = ResolveGdiFace();
    gdiFace_ = resolved;
    std::vector<std::wstring> fallbacks;
    if (!gdiFace_.empty()) fallbacks.push_back(gdiFace_);
    renderer_->SetFallbackFamilies(std::move(fallbacks));
  }
  const UINT systemDpi = GetDpiForSystem();
  dpi_ = systemDpi != 0 ? static_cast<int>(systemDpi) : kDefaultDpi;
  const PixelSize size = CandidateLayout(dpi_).initialSize();
  hwnd_ = CreateWindowExW(kExStyle, kCandidateWindowClass, L"", WS_POPUP, 0, 0,
                          size.width, size.height, nullptr, nullptr,
                          moduleInstance_, this);
  visible_ = false;
  return hwnd_ != nullptr;
}

int CandidateWindow::DpiForAnchor(POINT anchor) const {
  int dpi = dpi_;
  const UINT windowDpi = GetDpiForWindow(hwnd_);
  if (windowDpi != 0) dpi = static_cast<int>(windowDpi);
  // A per-monitor aware window still reports the DPI of the monitor it was
  // last on; size it for the monitor it is about to appear on.
  const DPI_AWARENESS awareness =
      GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(hwnd_));
  if (awareness == DPI_AWARENESS_PER_MONITOR_AWARE) {
    const int monitorDpi = MonitorDpi(anchor);
    if (monitorDpi > 0) dpi = monitorDpi;
  }
  return dpi;
}

void CandidateWindow::Show(POINT anchor,
                           const std::vector<std::u16string>& candidates,
                           int selectedIndex, int pageIndex, int pageCount) {
  if (hwnd_ == nullptr || !IsWindow(hwnd_)) {
    hwnd_ = nullptr;
    if (!Create()) return;
  }
  selectedIndex_ = selectedIndex;
  pageIndex_ = pageIndex;
  pageCount_ = pageCount;
  items_ = MakeDisplayItems(candidates);
  dpi_ = DpiForAnchor(anchor);

  const PixelSize size = CandidateLayout(dpi_).windowSize();
  RECT work{};
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  HMONITOR monitor = MonitorFromPoint(anchor, MONITOR_DEFAULTTONEAREST);
  if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) {
    work = info.rcWork;
  } else if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  const PixelPoint at =
      PlaceWindow({anchor.x, anchor.y}, size,
                  {work.left, work.top, work.right, work.bottom}, dpi_);
  SetWindowPos(hwnd_, HWND_TOPMOST, at.x, at.y, size.width, size.height,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // SWP_SHOWWINDOW has shown it already; a second show of a visible window
  // costs a few milliseconds per keystroke under Wine for nothing.
  if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOWNA);
  visible_ = true;
  InvalidateRect(hwnd_, nullptr, TRUE);
  UpdateWindow(hwnd_);
}

void CandidateWindow::SetSelection(int index) {
  if (index == selectedIndex_) return;
  selectedIndex_ = index;
  if (hwnd_ != nullptr) InvalidateRect(hwnd_, nullptr, FALSE);
}

void CandidateWindow::Hide() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) ShowWindow(hwnd_, SW_HIDE);
  visible_ = false;
}

void CandidateWindow::Destroy() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  visible_ = false;
  // Fails harmlessly while another thread's candidate window still uses
  // the class.
  if (moduleInstance_ != nullptr) {
    UnregisterClassW(kCandidateWindowClass, moduleInstance_);
  }
  renderer_->Release();
  rowCache_->Clear();
  FreeBackBuffer();
  items_.clear();
  if (font_ != nullptr) {
    DeleteObject(font_);
    font_ = nullptr;
    fontDpi_ = 0;
  }
}

HFONT CandidateWindow::FontForDpi() {
  if (font_ != nullptr && fontDpi_ == dpi_) return font_;
  if (font_ != nullptr) DeleteObject(font_);
  LOGFONTW lf{};
  lf.lfHeight = CandidateLayout(dpi_).gdiFontHeight();
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_NATURAL_QUALITY;
  wcsncpy(lf.lfFaceName, gdiFace_.empty() ? kGdiFaces[0] : gdiFace_.c_str(),
          LF_FACESIZE - 1);
  font_ = CreateFontIndirectW(&lf);
  fontDpi_ = dpi_;
  return font_ != nullptr
             ? font_
             : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void CandidateWindow::Paint(HDC target, const RECT& client) {
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  if (target == nullptr || width <= 0 || height <= 0) return;
  // One back buffer of the client size, kept between paints: making a DC
  // and a bitmap for every paint costs half a millisecond under Wine.
  if (backDc_ == nullptr || backSize_.width != width ||
      backSize_.height != height) {
    FreeBackBuffer();
    backDc_ = CreateCompatibleDC(target);
    if (backDc_ == nullptr) return;
    backBitmap_ = CreateCompatibleBitmap(target, width, height);
    if (backBitmap_ == nullptr) {
      FreeBackBuffer();
      return;
    }
    backOldBitmap_ = SelectObject(backDc_, backBitmap_);
    backSize_ = {width, height};
  }
  HDC dc = backDc_;
  HGDIOBJ oldFont = SelectObject(dc, FontForDpi());
  SetBkMode(dc, TRANSPARENT);

  const CandidateLayout layout(dpi_);
  const int rows = static_cast<int>(std::min<size_t>(items_.size(), kMaxRows));
  const auto rowRect = [&](int i) {
    RECT row = ToRect(layout.rowRect(i));
    row.right = width;
    return row;
  };

  const auto background = [&](int i) {
    return ToColorref(i == selectedIndex_ ? kSelectedBackground : kWhite);
  };
  Fill(dc, {0, 0, width, height}, kWhite);
  if (selectedIndex_ >= 0 && selectedIndex_ < rows) {
    Fill(dc, rowRect(selectedIndex_), kSelectedBackground);
  }
  // Bodies not drawn before go in one Direct2D frame over the rectangle that
  // holds them all (it replaces every pixel there, backgrounds included);
  // bodies drawn before are copied in afterwards, and the GDI parts go on
  // top.
  enum class Body { Pending, Drawn, Cached, Failed };
  Body body[kMaxRows] = {};
  for (Body& b : body) b = forceGdi_ ? Body::Failed : Body::Pending;
  if (!forceGdi_) {
    RECT frame{};
    for (int i = 0; i < rows; ++i) {
      const RECT rect = ToRect(layout.bodyRect(i));
      if (rowCache_->Has(items_[i].body, dpi_, background(i), rect)) {
        body[i] = Body::Cached;
      } else {
        UnionRect(&frame, &frame, &rect);
      }
    }
    bool frameDrawn = false;
    if (!IsRectEmpty(&frame) &&
        renderer_->BeginFrame(dc, frame, ToColorref(kWhite))) {
      for (int i = 0; i < rows; ++i) {
        if (i == selectedIndex_) {
          renderer_->FillFrameRect(rowRect(i), ToColorref(kSelectedBackground));
        }
        if (body[i] != Body::Pending) continue;
        body[i] =
            renderer_->DrawFrameText(ToRect(layout.bodyRect(i)), items_[i].body,
                                     dpi_, ToColorref(kBodyColour))
                ? Body::Drawn
                : Body::Failed;
      }
      frameDrawn = renderer_->EndFrame();
    }
    for (int i = 0; i < rows; ++i) {
      if (body[i] == Body::Pending || (body[i] == Body::Drawn && !frameDrawn)) {
        body[i] = Body::Failed;
      }
    }
  }
  for (int i = 0; i < rows; ++i) {
    const RECT rect = ToRect(layout.bodyRect(i));
    if (body[i] == Body::Drawn) {
      rowCache_->Store(dc, rect, items_[i].body, dpi_, background(i));
    } else if (body[i] == Body::Cached &&
               !rowCache_->Blit(dc, rect, items_[i].body, dpi_,
                                background(i))) {
      body[i] = Body::Failed;
    }
  }

  stats_.colourRows = 0;
  stats_.gdiRows = 0;
  stats_.cachedRows = 0;
  for (int i = 0; i < rows; ++i) {
    const CandidateDisplayItem& item = items_[i];
    wchar_t number[16];
    swprintf(number, 16, L"%d.", i + 1);
    RECT numberRect = ToRect(layout.numberRect(i));
    SetTextColor(dc, ToColorref(kNumberColour));
    DrawTextW(dc, number, -1, &numberRect,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);

    if (body[i] == Body::Drawn || body[i] == Body::Cached) {
      ++stats_.colourRows;
      if (body[i] == Body::Cached) ++stats_.cachedRows;
    } else {
      ++stats_.gdiRows;
      RECT bodyRect = ToRect(layout.bodyRect(i));
      SetTextColor(dc, ToColorref(kBodyColour));
      DrawTextW(dc, reinterpret_cast<const wchar_t*>(item.body.c_str()),
                static_cast<int>(item.body.size()), &bodyRect,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }

    if (item.hasAnnotation) {
      RECT annotationRect = ToRect(layout.annotationRect(i));
      SetTextColor(dc, ToColorref(kAnnotationColour));
      DrawTextW(dc, reinterpret_cast<const wchar_t*>(item.annotation.c_str()),
                static_cast<int>(item.annotation.size()), &annotationRect,
                DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
  }

  for (int k = 1; k < kMaxRows; ++k) {
    const int y = layout.gridLineY(k);
    Fill(dc, {0, y, width, y + 1}, kGridColour);
  }
  const int gridX = width - ScaleLength(kGridFromRight96, dpi_);
  Fill(dc,
       {gridX, layout.gridColumnTop(), gridX + 1, layout.gridColumnBottom()},
       kGridColour);

  RECT band = ToRect(layout.pageBandRect());
  Fill(dc, band, kPageBandBackground);
  const std::u16string pageText = PageText(pageIndex_, pageCount_);
  SetTextColor(dc, ToColorref(kPageBandText));
  DrawTextW(dc, reinterpret_cast<const wchar_t*>(pageText.c_str()),
            static_cast<int>(pageText.size()), &band,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

  // The border goes on last: the selected row and the page band span the
  // full width and would otherwise paint over its sides and bottom.
  Fill(dc, {0, 0, width, 1}, kBorderColour);
  Fill(dc, {0, height - 1, width, height}, kBorderColour);
  Fill(dc, {0, 0, 1, height}, kBorderColour);
  Fill(dc, {width - 1, 0, width, height}, kBorderColour);

  BitBlt(target, client.left, client.top, width, height, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldFont);
}

void CandidateWindow::FreeBackBuffer() {
  renderer_->Unbind();
  if (backDc_ != nullptr) {
    if (backOldBitmap_ != nullptr) SelectObject(backDc_, backOldBitmap_);
    DeleteDC(backDc_);
  }
  if (backBitmap_ != nullptr) DeleteObject(backBitmap_);
  backDc_ = nullptr;
  backBitmap_ = nullptr;
  backOldBitmap_ = nullptr;
  backSize_ = {};
}

LRESULT CALLBACK CandidateWindow::WindowProc(HWND hwnd, UINT message,
                                             WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return 0;
  }
  auto* self = reinterpret_cast<CandidateWindow*>(
      GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  return self->HandleMessage(hwnd, message, wParam, lParam);
}

LRESULT CandidateWindow::HandleMessage(HWND hwnd, UINT message, WPARAM wParam,
                                       LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      ++stats_.paintMessages;
      Paint(dc, client);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT client;
      GetClientRect(hwnd, &client);
      Paint(reinterpret_cast<HDC>(wParam), client);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel; erasing would flicker
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_DPICHANGED: {
      const int dpi = HIWORD(wParam);
      // Show already sized the window for its monitor: moving it to the
      // suggested rectangle then would undo the placement.
      if (dpi != dpi_) {
        dpi_ = dpi;
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left,
                     suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_NCDESTROY:
      // Destroyed from outside (or by Destroy): forget the handle so that
      // the next Show creates the window again.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      if (hwnd_ == hwnd) {
        hwnd_ = nullptr;
        visible_ = false;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace TavioIME
