#ifndef TAVIOIME_SERVICE_HOST_SERVICE_ENTRY_WIN_H_
#define TAVIOIME_SERVICE_HOST_SERVICE_ENTRY_WIN_H_

// Process entry of the conversion service: the Windows service
// TavioIME_Service under the service control manager, or a console program
// when started any other way.

#include <windows.h>

#include <functional>

#include "service/host/win_error_win.h"

namespace TavioIME {

inline constexpr wchar_t kServiceName[] = L"TavioIME_Service";

// Applies the "--test-pipe=" arguments to TAVIOIME_TEST_PIPE_NAME, then
// runs `run_server` as the service's work or, when the process was not
// started by the service control manager, in the console. Returns the exit
// code: 0 when the service ran and stopped; 1, after "Error: " and a
// diagnostic on standard error, when the console server returned or the
// service could not be run. A stop or shutdown control ends the process
// with exit code 0 without returning. Call once per process.
// `prepare`, when given, is called once the arguments are applied and right
// before the service control dispatcher is asked how the process runs, which
// takes a round trip to the service manager: the place to start work that
// is needed either way (on a thread of its own; it must not block).
[[nodiscard]] int RunServiceProcess(int argc, wchar_t** argv,
                                    std::function<SystemError()> run_server,
                                    const std::function<void()>& prepare = {});

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_HOST_SERVICE_ENTRY_WIN_H_
