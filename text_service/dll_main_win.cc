// The four exports of TavioIME.dll and its entry point (names undecorated
// through TavioIME.def).

#include <windows.h>

#include <string>

#include "text_service/class_factory_win.h"
#include "text_service/module_win.h"
#include "text_service/registration_win.h"

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The handle must be stored at load time, because DllRegisterServer later derives the DLL's
    // path from it.
    TavioIME::SetModuleInstance(instance);
    // DllMain ignores thread starts and exits, so the loader is told not to report them.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

HRESULT WINAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  // COM callers expect an HRESULT, so exceptions stop here.
  try {
    return TavioIME::GetClassObject(rclsid, riid, ppv);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT WINAPI DllCanUnloadNow() {
  // S_FALSE keeps the DLL loaded while any counted object or lock remains.
  return TavioIME::ModuleObjectCount() == 0 ? S_OK : S_FALSE;
}

HRESULT WINAPI DllRegisterServer() {
  try {
    std::wstring path;
    const HRESULT hr =
        TavioIME::GetModulePath(TavioIME::ModuleInstance(), &path);
    // Without a path there is nothing to register, so the registry is left untouched.
    if (FAILED(hr)) return hr;
    return TavioIME::RegisterTextService(path);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT WINAPI DllUnregisterServer() {
  try {
    return TavioIME::UnregisterTextService();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // extern "C"
