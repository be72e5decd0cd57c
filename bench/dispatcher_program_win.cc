// A trivial program that first does what every service program does at its
// start: it asks for the service control dispatcher, which fails when the
// program runs in a console, and then prints one line and ends.
// service_start_bench starts it beside the trivial program and
// tavio_service.exe: the difference to the trivial program is what the
// system's service manager costs (under Wine a round trip to its
// services.exe), the difference to the service is the service's own part.

#include <windows.h>

#include <cstdio>

namespace {

void WINAPI ServiceMain(DWORD, wchar_t**) {}

}  // namespace

int main() {
  wchar_t name[] = L"TavioIME_DispatcherProbe";
  SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  const BOOL ran = StartServiceCtrlDispatcherW(table);
  const DWORD code = ran ? 0 : GetLastError();
  std::printf("ready %lu\n", code);
  std::fflush(stdout);
  return 0;
}
