// TavioTray.exe: the tray host of the session.

#include <windows.h>

#include "tray/tray_host_win.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return TavioIME::RunTrayProcess(instance);
}
