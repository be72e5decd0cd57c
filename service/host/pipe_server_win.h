#ifndef TAVIOIME_SERVICE_HOST_PIPE_SERVER_WIN_H_
#define TAVIOIME_SERVICE_HOST_PIPE_SERVER_WIN_H_

// The named-pipe server of the conversion service: sixteen pipe workers,
// each serving one client connection at a time.

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

#include "protocol/service_constants.h"
#include "service/host/dispatcher.h"
#include "service/host/win_error_win.h"

namespace TavioIME {

// Full access for the system, administrators, local service, interactive
// users and (restricted) application packages; low integrity, no write-up,
// so sandboxed applications' text services can connect.
inline constexpr wchar_t kPipeSecurityDescriptor[] =
    L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;LS)(A;;GA;;;IU)"
    L"(A;;GA;;;S-1-15-2-1)(A;;GA;;;S-1-15-2-2)S:(ML;;NW;;;LW)";
inline constexpr int kPipeWorkerThreads = 15;  // plus the calling thread
inline constexpr size_t kPipeWorkerStackBytes = 262144;
inline constexpr wchar_t kPipeWorkerThreadPrefix[] = L"tavio-pipe-worker-";
inline constexpr DWORD kPipeBufferBytes = 8192;
inline constexpr DWORD kPipeDefaultTimeoutMs = 10;

// The pipe path: TAVIOIME_TEST_PIPE_NAME as it stands when set (even
// empty) and valid UTF-16, otherwise \\.\pipe\TavioIME.Service.v1.
[[nodiscard]] std::wstring PipeNameFromEnvironment();

// Runs `warm_up`, prints the listening line (UTF-8, flushed) on standard
// output, starts the worker threads and serves on the calling thread too.
// Returns only with an error: that of the calling thread's worker, or of a
// worker thread that could not be started (the started ones keep serving).
// `dispatcher` must live as long as the process.
[[nodiscard]] SystemError RunPipeServer(RequestDispatcher& dispatcher,
                                        const std::function<void()>& warm_up);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_HOST_PIPE_SERVER_WIN_H_
