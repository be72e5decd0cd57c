#ifndef TAVIOIME_TEXT_SERVICE_MODULE_WIN_H_
#define TAVIOIME_TEXT_SERVICE_MODULE_WIN_H_

// State of the TavioIME module: its instance handle and the count of live
// objects (class factories, text services, server locks) that keeps it
// loaded.

#include <windows.h>

namespace TavioIME {

// The module handle stored at process attach (the process's own module
// when the glue is linked into a test program instead of the DLL).
[[nodiscard]] HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE instance);

void ModuleAddRef();
void ModuleRelease();
// Live objects and locks; DllCanUnloadNow answers S_OK only at 0.
[[nodiscard]] long ModuleObjectCount();

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_MODULE_WIN_H_
