#ifndef TAVIOIME_TEXT_SERVICE_REGISTRATION_WIN_H_
#define TAVIOIME_TEXT_SERVICE_REGISTRATION_WIN_H_

// Self-registration of the text service: the COM class keys, the TSF
// registration of the ja-JP keyboard profile and its categories, all under
// HKEY_LOCAL_MACHINE (an elevated installer calls these).

#include <objbase.h>
#include <windows.h>

#include <string>

namespace TavioIME {

// Registers the class with `modulePath` (full path of TavioIME.dll) as its
// server and icon. Stops at the first failure and returns it.
HRESULT RegisterTextService(const std::wstring& modulePath);

// Removes the TSF registration (results ignored) and both registry trees;
// a tree that does not exist counts as removed.
HRESULT UnregisterTextService();

// The full path of the module, or a failure (a path of MAX_PATH characters
// or more gives STRSAFE_E_INSUFFICIENT_BUFFER).
HRESULT GetModulePath(HMODULE module, std::wstring* path);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::wstring GuidToRegistryString(const GUID& guid);

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_REGISTRATION_WIN_H_
