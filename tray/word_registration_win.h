#ifndef TAVIOIME_TRAY_WORD_REGISTRATION_WIN_H_
#define TAVIOIME_TRAY_WORD_REGISTRATION_WIN_H_

#include <windows.h>

#include "client/service_client.h"
#include "tray/ui_ports_win.h"

namespace TavioIME {

inline constexpr wchar_t kWordRegistrationClass[] =
    L"TavioIME_WordRegistrationWindow";
inline constexpr int kWordFieldId = 3001;
inline constexpr int kReadingFieldId = 3002;
inline constexpr int kAddButtonId = 3003;
inline constexpr int kCancelButtonId = 3004;

// Shows the word registration window, modal towards `owner`, and runs its
// own message loop until it is closed (the tray's timers and icon messages
// keep being dispatched meanwhile; a quit message is posted again for the
// caller's loop). `client` may be null: every registration then fails.
// False, showing nothing, when the window cannot be made.
bool OpenWordRegistrationWindow(HWND owner, HINSTANCE instance,
                                ServiceClient* client, MessageBoxPort& boxes);

}  // namespace TavioIME

#endif  // TAVIOIME_TRAY_WORD_REGISTRATION_WIN_H_
