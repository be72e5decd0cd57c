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

// What clients may do with the pipe: FILE_GENERIC_READ | FILE_GENERIC_WRITE
// without FILE_CREATE_PIPE_INSTANCE (the FILE_APPEND_DATA bit, which
// FILE_GENERIC_WRITE holds), so no client can add instances of its own to
// the service's pipe and answer other clients.
inline constexpr DWORD kPipeClientAccess = 0x0012019B;
inline constexpr wchar_t kPipeClientAccessSddl[] = L"0x12019b";

// The pipe's security descriptor in SDDL, for a service running as
// `service_sid` (SDDL form): owned by that account, which keeps full control
// like the system; the administrators, local service, interactive users and
// (restricted) application packages get kPipeClientAccess; low integrity,
// no write-up, so sandboxed applications' text services can connect.
[[nodiscard]] std::wstring PipeSecurityDescriptorSddl(
    const std::wstring& service_sid);

// The SID of the account this process runs as, in SDDL form; empty when it
// cannot be had.
[[nodiscard]] std::wstring ProcessUserSid();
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
