/*
 * Shows a modal window that takes a word and its reading, checks them and sends them to the
 * service. OpenWordRegistrationWindow keeps a WindowContext on its stack and passes its address
 * through window creation, so WindowProc and its helpers reach the fields, client and message
 * boxes through it. Closing the window sets an event in that context, which ends the nested
 * message loop. The context must therefore outlive the window.
 */
#include "tray/word_registration_win.h"

#include <string>

#include "protocol/wire_format.h"
#include "tray/win_text_win.h"
#include "tray/word_registration_model.h"

namespace TavioIME {
namespace {

struct WindowContext {
  HWND wordField = nullptr;
  ServiceClient* client = nullptr;
  MessageBoxPort* boxes = nullptr;
  HWND readingField = nullptr;
  HANDLE closedEvent = nullptr;
  HFONT font = nullptr;
};

// Null until WM_NCCREATE has stored the pointer and again after WM_DESTROY, so callers have to
// test it.
WindowContext* ContextOf(HWND window) {
  return reinterpret_cast<WindowContext*>(
      GetWindowLongPtrW(window, GWLP_USERDATA));
}

HWND AddControl(HWND parent, const wchar_t* window_class, const wchar_t* text,
                int id, int x, int y, int width, int height, DWORD style,
                DWORD ex_style, HFONT font) {
  // For a child window the menu argument carries the control id, which comes back in the low word
  // of WM_COMMAND.
  HWND control = CreateWindowExW(
      ex_style, window_class, text, WS_CHILD | WS_VISIBLE | style, x, y, width,
      height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)),
      nullptr);
  if (control != nullptr && font != nullptr) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  return control;
}

// The clipboard's Unicode text up to its first zero character.
std::wstring ClipboardText(HWND window) {
  std::wstring text;
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return text;
  // Opening fails while another program holds the clipboard; the word field then just starts
  // empty.
  if (!OpenClipboard(window)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      // GlobalSize counts bytes and may exceed the text, so the scan stops at the first zero or at
      // this bound: 10 bytes allow at most 5 characters.
      const size_t capacity = GlobalSize(data) / sizeof(wchar_t);
      size_t length = 0;
      while (length < capacity && chars[length] != L'\0') ++length;
      // Copied before unlocking and closing, because the memory belongs to the clipboard and must
      // not be used afterwards.
      text.assign(chars, length);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// Creation order is also the Tab order: word, reading, add, cancel; the labels have no WS_TABSTOP.
// The word field is multiline, so pasted line breaks stay visible and it is Register that refuses
// them.
void CreateControls(HWND window, WindowContext* context) {
  HFONT font = context->font;
  context->wordField = AddControl(
      window, L"EDIT", L"", kWordFieldId, 150, 24, 424, 150,
      WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
      WS_EX_CLIENTEDGE, font);
  AddControl(window, L"STATIC", L"単語", 0, 28, 28, 100, 28, 0, 0, font);
  context->readingField =
      AddControl(window, L"EDIT", L"", kReadingFieldId, 150, 202, 424, 32,
                 WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, font);
  AddControl(window, L"STATIC", L"よみ/反訳", 0, 28, 206, 110, 28, 0, 0, font);
  AddControl(window, L"BUTTON", L"追加", kAddButtonId, 310, 270, 122, 36,
             WS_TABSTOP | BS_DEFPUSHBUTTON, 0, font);
  AddControl(window, L"BUTTON", L"キャンセル", kCancelButtonId, 452, 270, 122,
             36, WS_TABSTOP | BS_PUSHBUTTON, 0, font);
  if (context->wordField != nullptr) {
    SetWindowTextW(context->wordField, ClipboardText(window).c_str());
    SetFocus(context->wordField);
  }
}

// Also shows the success notice, which is why the icon comes from the caller.
void Warn(HWND window, WindowContext* context, std::u16string_view text,
          MessageIcon icon) {
  context->boxes->Show(window, ToWide(text), ToWide(kWordRegistrationCaption),
                       icon);
}

// Both texts stay in place after any failure so the user can correct or retry; they are cleared
// only once the service has answered ok.
void Register(HWND window, WindowContext* context) {
  const std::wstring word = WindowText(context->wordField);
  const std::wstring reading = WindowText(context->readingField);
  const RegistrationCheck check =
      CheckRegistration(ToU16(word), ToU16(reading));
  if (check.issue != RegistrationIssue::None) {
    Warn(window, context, RegistrationIssueText(check.issue),
         MessageIcon::Warning);
    // Only the two empty-field issues name a single field; the others may come from either one, so
    // the focus is left alone.
    if (check.issue == RegistrationIssue::EmptyWord) {
      SetFocus(context->wordField);
    } else if (check.issue == RegistrationIssue::EmptyReading) {
      SetFocus(context->readingField);
    }
    return;
  }
  // Stays false for a null client, a payload that cannot be built and a failed send alike; all
  // three end in the same error text.
  bool registered = false;
  if (context->client != nullptr) {
    // The reading goes first here, the reverse of CheckRegistration. Both are UTF-8 strings, so a
    // swap would still compile.
    const PayloadResult payload =
        BuildWordRegistrationPayload(check.readingUtf8, check.wordUtf8);
    if (payload.ok) {
      registered = context->client
                       ->Send(RequestType::WordRegistration, payload.payload, 0)
                       .ok;
    }
  }
  if (registered) {
    Warn(window, context, kRegistrationSucceededText, MessageIcon::Information);
    SetWindowTextW(context->wordField, L"");
    SetWindowTextW(context->readingField, L"");
    SetFocus(context->wordField);
  } else {
    Warn(window, context, kRegistrationFailedText, MessageIcon::Error);
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    // Stored at WM_NCCREATE because WM_CREATE, which comes later, already needs the context to
    // build the controls.
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  WindowContext* context = ContextOf(window);
  switch (message) {
    case WM_CREATE:
      // Returning -1 makes CreateWindowExW destroy the window and return null.
      if (context == nullptr) return -1;
      CreateControls(window, context);
      return 0;
    case WM_COMMAND:
      // A button click has notification code 0 in the high word; this filters out edit
      // notifications such as EN_CHANGE.
      if (context != nullptr && HIWORD(wparam) == 0) {
        if (LOWORD(wparam) == kAddButtonId) {
          Register(window, context);
          return 0;
        }
        if (LOWORD(wparam) == kCancelButtonId) {
          DestroyWindow(window);
          return 0;
        }
      }
      break;
    // IsDialogMessageW asks this to find the default button; the window has its own class, so it
    // must answer itself.
    case DM_GETDEFID:
      // Enter in the reading field presses "追加", the default button.
      return MAKELRESULT(kAddButtonId, DC_HASDEFID);
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE) {
        DestroyWindow(window);
        return 0;
      }
      break;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // The event is set before the pointer is cleared; later messages such as WM_NCDESTROY then
      // find no context.
      if (context != nullptr) SetEvent(context->closedEvent);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

bool OpenWordRegistrationWindow(HWND owner, HINSTANCE instance,
                                ServiceClient* client, MessageBoxPort& boxes) {
  if (instance == nullptr) return false;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWordRegistrationClass;
  // The class stays registered after the first opening, so on later ones "already exists" counts
  // as success.
  if (RegisterClassExW(&window_class) == 0 &&
      GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return false;
  }
  WindowContext context;
  context.client = client;
  context.boxes = &boxes;
  context.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // Manual reset keeps the event signalled once set, so both the blocking wait and the
  // zero-timeout check below can see it.
  context.closedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (context.closedEvent == nullptr) return false;

  // Disabling the owner is what makes the window modal; every path from here on has to enable it
  // again.
  if (owner != nullptr) EnableWindow(owner, FALSE);
  HWND window = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_DLGMODALFRAME,
                                kWordRegistrationClass, L"TavioIME 単語登録",
                                WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                CW_USEDEFAULT, CW_USEDEFAULT, 620, 360, owner,
                                nullptr, instance, &context);
  if (window == nullptr) {
    if (owner != nullptr) EnableWindow(owner, TRUE);
    CloseHandle(context.closedEvent);
    return false;
  }
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  SetForegroundWindow(window);

  // A quit message that arrives meanwhile is posted again once this window
  // is gone: posting it at once would wake this loop again and again.
  bool quit_pending = false;
  int quit_code = 0;
  for (bool open = true; open;) {
    // MWMO_INPUTAVAILABLE also wakes for messages that were already queued, such as those left
    // behind when the inner loop stops at a quit message.
    const DWORD woke = MsgWaitForMultipleObjectsEx(
        1, &context.closedEvent, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // WAIT_OBJECT_0 + 1 means input is waiting; the closed event or a failed wait ends the loop.
    if (woke != WAIT_OBJECT_0 + 1) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit_pending = true;
        quit_code = static_cast<int>(msg.wParam);
        break;
      }
      // An earlier message in this same pass may have destroyed the window, hence the IsWindow
      // test. IsDialogMessageW supplies Tab and Enter handling; what it declines is dispatched
      // normally, including messages for the thread's other windows.
      if (IsWindow(window) && IsDialogMessageW(window, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (WaitForSingleObject(context.closedEvent, 0) == WAIT_OBJECT_0) {
      open = false;
    }
  }
  // Reached with a live window if the wait failed. It has to go before the context leaves scope,
  // and before the event that WM_DESTROY sets is closed.
  if (IsWindow(window)) DestroyWindow(window);
  if (owner != nullptr) {
    // Enabled first, since a disabled window cannot take the user's input when brought forward.
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
  }
  CloseHandle(context.closedEvent);
  if (quit_pending) PostQuitMessage(quit_code);
  return true;
}

}  // namespace TavioIME
