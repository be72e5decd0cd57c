// tavio_typepad: a small document window that hosts TavioIME.dll in our own
// TSF host, so that a person can try the input method where the platform's
// TSF does not route keys (Wine). Key messages of the window go to the text
// service; what it leaves uneaten, the window types itself.
//
//   tavio_typepad [--pipe NAME]
//       opens the window (the service on its usual pipe, or on NAME)
//   tavio_typepad --keys KEYS --pipe NAME [--window] [--hold-ms N]
//       types KEYS (letters and space as typed, {Down} {Up} {Enter} {Esc}
//       {Back} {PgDn} {PgUp} {Tab} {Right} for the other keys), letting the
//       text service handle the service's answer after each key, then
//       prints the document's text on one line (UTF-8). With --window the
//       window is shown while typing and stays N ms afterwards.

#include <msctf.h>
#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "protocol/utf.h"
#include "testing/tsf_host/key_script.h"
#include "testing/tsf_host/tsf_host_win.h"

namespace TavioIME {
namespace {

using tsf_host::HostContext;
using tsf_host::HostThreadMgr;

// {5D0C2E71-9A43-4B6E-8F12-3C7A9D4E1B60}
constexpr GUID kTextServiceClsid = {
    0x5D0C2E71,
    0x9A43,
    0x4B6E,
    {0x8F, 0x12, 0x3C, 0x7A, 0x9D, 0x4E, 0x1B, 0x60}};

constexpr wchar_t kWindowClass[] = L"TavioIME_Typepad";
constexpr int kFontHeight = 28;
constexpr int kMargin = 16;

// The script mode's deadline stretch: a script on a busy machine must not
// see a timeout that a person typing would not.
constexpr wchar_t kScriptDeadlineStretch[] = L"1000";

std::wstring BesideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring result(path, length);
  const size_t slash = result.find_last_of(L"\\/");
  return result.substr(0, slash + 1) + name;
}

// TavioIME.dll loaded and its text service activated in our host.
class HostedTextService {
 public:
  ~HostedTextService() { Unload(); }

  bool Load(std::string* error) {
    module_ = LoadLibraryW(BesideThisProgram(L"TavioIME.dll").c_str());
    if (module_ == nullptr) {
      *error = "cannot load TavioIME.dll beside this program";
      return false;
    }
    using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    IClassFactory* factory = nullptr;
    if (getClassObject == nullptr ||
        FAILED(getClassObject(kTextServiceClsid, IID_IClassFactory,
                              reinterpret_cast<void**>(&factory)))) {
      *error = "TavioIME.dll has no class factory for the text service";
      return false;
    }
    const HRESULT hr =
        factory->CreateInstance(nullptr, IID_ITfTextInputProcessor,
                                reinterpret_cast<void**>(&processor_));
    factory->Release();
    if (FAILED(hr)) {
      *error = "the text service could not be created";
      return false;
    }
    threadMgr_ = new HostThreadMgr();
    context_ = new HostContext();
    threadMgr_->SetFocusContext(context_);
    processor_->Activate(threadMgr_, 1);
    if (!threadMgr_->HasKeySink()) {
      *error = "the text service did not advise its key sink";
      return false;
    }
    return true;
  }

  void Unload() {
    if (processor_ != nullptr) {
      processor_->Deactivate();
      if (context_ != nullptr) context_->PumpEditSessions();
      if (context_ != nullptr) context_->TerminateComposition();
      processor_->Release();
      processor_ = nullptr;
    }
    if (threadMgr_ != nullptr) {
      threadMgr_->SetFocusContext(nullptr);
      threadMgr_->Release();
      threadMgr_ = nullptr;
    }
    if (context_ != nullptr) {
      context_->Release();
      context_ = nullptr;
    }
    if (module_ != nullptr) {
      FreeLibrary(module_);
      module_ = nullptr;
    }
  }

  HostThreadMgr* threadMgr() const { return threadMgr_; }
  HostContext* context() const { return context_; }

 private:
  HMODULE module_ = nullptr;
  ITfTextInputProcessor* processor_ = nullptr;
  HostThreadMgr* threadMgr_ = nullptr;
  HostContext* context_ = nullptr;
};

HostedTextService g_service;
HWND g_window = nullptr;
HFONT g_font = nullptr;

// ---- The document window ----

// Where the composition (or the caret) is, in screen coordinates, for the
// text service's candidate window.
void UpdateTextExtent() {
  if (g_window == nullptr) return;
  HostContext* context = g_service.context();
  const std::u16string& text = context->text();
  const std::u16string composition = context->CompositionText();
  LONG start = context->selectionStart();
  if (!composition.empty()) {
    const size_t at = text.rfind(composition, context->selectionEnd());
    if (at != std::u16string::npos) start = static_cast<LONG>(at);
  }
  HDC dc = GetDC(g_window);
  HGDIOBJ old = SelectObject(dc, g_font);
  SIZE before{};
  GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(text.c_str()),
                        start, &before);
  SIZE span{};
  GetTextExtentPoint32W(dc,
                        reinterpret_cast<const wchar_t*>(text.c_str()) + start,
                        static_cast<int>(composition.size()), &span);
  SelectObject(dc, old);
  ReleaseDC(g_window, dc);
  POINT topLeft{kMargin + before.cx, kMargin};
  ClientToScreen(g_window, &topLeft);
  context->SetTextExt(RECT{topLeft.x, topLeft.y, topLeft.x + span.cx,
                           topLeft.y + kFontHeight + 4});
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HGDIOBJ old = SelectObject(dc, g_font);
  SetBkMode(dc, TRANSPARENT);
  HostContext* context = g_service.context();
  const std::u16string& text = context->text();
  const auto* chars = reinterpret_cast<const wchar_t*>(text.c_str());
  TextOutW(dc, kMargin, kMargin, chars, static_cast<int>(text.size()));
  // The composition is underlined, the caret drawn after the selection.
  const std::u16string composition = context->CompositionText();
  if (!composition.empty()) {
    const size_t at = text.rfind(composition, context->selectionEnd());
    if (at != std::u16string::npos) {
      SIZE before{};
      SIZE span{};
      GetTextExtentPoint32W(dc, chars, static_cast<int>(at), &before);
      GetTextExtentPoint32W(dc, chars + at,
                            static_cast<int>(composition.size()), &span);
      HPEN pen = CreatePen(PS_SOLID, 2, RGB(0x20, 0x20, 0x20));
      HGDIOBJ oldPen = SelectObject(dc, pen);
      const int y = kMargin + kFontHeight + 2;
      MoveToEx(dc, kMargin + before.cx, y, nullptr);
      LineTo(dc, kMargin + before.cx + span.cx, y);
      SelectObject(dc, oldPen);
      DeleteObject(pen);
    }
  }
  SIZE caret{};
  GetTextExtentPoint32W(dc, chars, context->selectionEnd(), &caret);
  RECT bar{kMargin + caret.cx, kMargin, kMargin + caret.cx + 2,
           kMargin + kFontHeight};
  FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SelectObject(dc, old);
  EndPaint(window, &paint);
}

void InsertText(const wchar_t* text, LONG length) {
  ITfRange* range = nullptr;
  g_service.context()->InsertTextAtSelection(0, 0, text, length, &range);
  if (range != nullptr) range->Release();
}

// A key the text service did not eat, typed by the window itself.
void TypeUneatenKey(WPARAM vk, LPARAM lParam) {
  HostContext* context = g_service.context();
  if (vk == VK_BACK) {
    TF_SELECTION selection{};
    ULONG fetched = 0;
    if (FAILED(context->GetSelection(0, TF_DEFAULT_SELECTION, 1, &selection,
                                     &fetched)) ||
        fetched != 1) {
      return;
    }
    ITfRangeACP* acp = nullptr;
    if (SUCCEEDED(selection.range->QueryInterface(
            IID_ITfRangeACP, reinterpret_cast<void**>(&acp)))) {
      LONG start = 0;
      LONG length = 0;
      acp->GetExtent(&start, &length);
      if (length == 0 && start > 0) acp->SetExtent(start - 1, 1);
      acp->SetText(0, 0, L"", 0);
      acp->Release();
    }
    selection.range->Release();
    return;
  }
  BYTE state[256];
  if (!GetKeyboardState(state)) return;
  wchar_t chars[4];
  const int count = ToUnicode(static_cast<UINT>(vk), (lParam >> 16) & 0xFF,
                              state, chars, 4, 0);
  if (count == 1 && chars[0] >= 0x20 && chars[0] != 0x7F) {
    InsertText(chars, 1);
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam,
                            LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      UpdateTextExtent();
      const bool eaten =
          g_service.threadMgr()->PressKey(static_cast<UINT>(wParam), lParam);
      g_service.context()->PumpEditSessions();
      if (!eaten) TypeUneatenKey(wParam, lParam);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
      g_service.threadMgr()->ReleaseKey(static_cast<UINT>(wParam), lParam);
      g_service.context()->PumpEditSessions();
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_TIMER:
      // Queued edit sessions and answers of the service.
      UpdateTextExtent();
      if (g_service.context()->PumpEditSessions() > 0) {
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool CreateDocumentWindow(HINSTANCE instance, bool show) {
  g_font = CreateFontW(-kFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Noto Sans CJK JP");
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassW(&windowClass);
  g_window =
      CreateWindowExW(0, kWindowClass, L"TavioIME typepad", WS_OVERLAPPEDWINDOW,
                      40, 40, 640, 240, nullptr, nullptr, instance, nullptr);
  if (g_window == nullptr) return false;
  if (show) {
    ShowWindow(g_window, SW_SHOW);
    UpdateWindow(g_window);
    SetForegroundWindow(g_window);
    SetFocus(g_window);
  }
  SetTimer(g_window, 1, 30, nullptr);
  return true;
}

void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&message);
  }
  g_service.context()->PumpEditSessions();
}

// ---- Script mode ----

// Keys after which the text service asks the service for candidates while
// it composes; the answer shows the candidate window, which reads the
// composition's extent.
std::chrono::milliseconds AnswerWait(const tsf_host::KeyStroke& key) {
  if ((key.vk >= 'A' && key.vk <= 'Z') || key.vk == VK_OEM_MINUS ||
      key.vk == VK_BACK || key.vk == VK_PRIOR || key.vk == VK_NEXT) {
    return std::chrono::seconds(20);
  }
  if (key.vk == VK_UP || key.vk == VK_DOWN || key.vk == VK_TAB) {
    return std::chrono::seconds(3);  // only at the end of a page
  }
  return std::chrono::milliseconds(0);
}

void TypeScript(const std::vector<tsf_host::KeyStroke>& keys) {
  HostContext* context = g_service.context();
  for (const tsf_host::KeyStroke& key : keys) {
    UpdateTextExtent();
    g_service.threadMgr()->PressKey(key.vk, key.lParam);
    const int shownBefore = context->textExtCalls();
    g_service.threadMgr()->ReleaseKey(key.vk, key.lParam);
    PumpMessages();
    const auto until = std::chrono::steady_clock::now() + AnswerWait(key);
    while (context->HasComposition() &&
           context->textExtCalls() == shownBefore &&
           std::chrono::steady_clock::now() < until) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      PumpMessages();
    }
    if (g_window != nullptr) {
      InvalidateRect(g_window, nullptr, FALSE);
      UpdateWindow(g_window);
    }
  }
  PumpMessages();
}

void PrintLine(const std::u16string& text) {
  std::string utf8;
  if (!Utf16ToUtf8(text, &utf8)) utf8 = "?";
  utf8.push_back('\n');
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(),
            static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

int Run(int argc, wchar_t** argv) {
  std::wstring pipe;
  std::wstring keys;
  bool haveKeys = false;
  bool window = false;
  int holdMs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--pipe" && i + 1 < argc) {
      pipe = argv[++i];
    } else if (arg == L"--keys" && i + 1 < argc) {
      keys = argv[++i];
      haveKeys = true;
    } else if (arg == L"--window") {
      window = true;
    } else if (arg == L"--hold-ms" && i + 1 < argc) {
      holdMs = _wtoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: tavio_typepad [--keys KEYS] [--pipe NAME] "
                   "[--window] [--hold-ms N]\n");
      return 2;
    }
  }
  std::vector<tsf_host::KeyStroke> strokes;
  if (haveKeys) {
    std::string error;
    // Key scripts are ASCII.
    auto parsed = tsf_host::ParseKeyScript(Narrow(keys.c_str()), &error);
    if (!parsed) {
      std::fprintf(stderr, "tavio_typepad: %s\n", error.c_str());
      return 2;
    }
    strokes = std::move(*parsed);
  }
  if (!pipe.empty()) {
    if (pipe.rfind(L"\\\\.\\pipe\\", 0) != 0) pipe = L"\\\\.\\pipe\\" + pipe;
    // The system's convention for pointing a text service at a test pipe.
    SetEnvironmentVariableW(L"TAVIOIME_TEST_PIPE_NAME", pipe.c_str());
    if (haveKeys) {
      SetEnvironmentVariableW(L"TAVIOIME_TEST_DEADLINE_STRETCH",
                              kScriptDeadlineStretch);
    }
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  std::string error;
  if (!g_service.Load(&error)) {
    std::fprintf(stderr, "tavio_typepad: %s\n", error.c_str());
    return 1;
  }
  const bool showWindow = !haveKeys || window;
  if (showWindow &&
      !CreateDocumentWindow(GetModuleHandleW(nullptr), /*show=*/true)) {
    std::fprintf(stderr, "tavio_typepad: cannot create the window\n");
    return 1;
  }
  int code = 0;
  if (haveKeys) {
    TypeScript(strokes);
    PrintLine(g_service.context()->text());
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs);
    while (std::chrono::steady_clock::now() < until) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      PumpMessages();
    }
  } else {
    // No TranslateMessage: characters come from the keys the text service
    // leaves uneaten, never twice.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      DispatchMessageW(&message);
    }
  }
  if (g_window != nullptr) DestroyWindow(g_window);
  g_service.Unload();
  if (g_font != nullptr) DeleteObject(g_font);
  CoUninitialize();
  return code;
}

}  // namespace
}  // namespace TavioIME

int wmain(int argc, wchar_t** argv) { return TavioIME::Run(argc, argv); }
