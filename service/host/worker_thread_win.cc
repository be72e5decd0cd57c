#include "service/host/worker_thread_win.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <utility>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace TavioIME {
namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Only newer systems have it, so it is looked up rather than imported.
SetThreadDescriptionFn FindSetThreadDescription() {
  for (const wchar_t* module : {L"kernel32.dll", L"kernelbase.dll"}) {
    HMODULE handle = GetModuleHandleW(module);
    if (!handle) continue;
    if (FARPROC proc = GetProcAddress(handle, "SetThreadDescription")) {
      return reinterpret_cast<SetThreadDescriptionFn>(
          reinterpret_cast<void*>(proc));
    }
  }
  return nullptr;
}

DWORD WINAPI RunThreadBody(void* context) {
  std::unique_ptr<std::function<void()>> body(
      static_cast<std::function<void()>*>(context));
  (*body)();
  return 0;
}

}  // namespace

DWORD StartDetachedThread(const std::wstring& name, size_t stack_bytes,
                          std::function<void()> body) {
  auto context = std::make_unique<std::function<void()>>(std::move(body));
  HANDLE thread = CreateThread(
      nullptr, stack_bytes, RunThreadBody, context.get(),
      CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return GetLastError();
  context.release();  // the thread owns it now
  static const SetThreadDescriptionFn set_description =
      FindSetThreadDescription();
  if (set_description) set_description(thread, name.c_str());
  ResumeThread(thread);
  CloseHandle(thread);
  return 0;
}

PollTimer::PollTimer() {
  timer_ = CreateWaitableTimerExW(nullptr, nullptr,
                                  CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                  TIMER_MODIFY_STATE | SYNCHRONIZE);
  if (!timer_) FallBack();
}

PollTimer::~PollTimer() {
  if (timer_) CloseHandle(timer_);
}

void PollTimer::FallBack() {
  if (timer_) {
    CloseHandle(timer_);
    timer_ = nullptr;
  }
  // Process-wide and never undone: the workers poll for the whole life of
  // the process. winmm is loaded here, not imported: importing it loads
  // user32, gdi32, ole32 and more into the service at every start (about
  // 45 ms under Wine) for a fallback that systems with high-resolution
  // timers never take.
  static std::once_flag raised;
  std::call_once(raised, [] {
    HMODULE winmm =
        LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (winmm == nullptr) return;  // Sleep(1) then lasts a tick; still works
    using TimeBeginPeriod = UINT(WINAPI*)(UINT);
    const auto begin = reinterpret_cast<TimeBeginPeriod>(
        reinterpret_cast<void*>(GetProcAddress(winmm, "timeBeginPeriod")));
    if (begin != nullptr) begin(1);
    // Kept loaded: the raised resolution lasts as long as the process.
  });
}

void PollTimer::SleepOneMillisecond() {
  if (timer_) {
    LARGE_INTEGER due;
    due.QuadPart = -10000;  // relative, in 100 ns units
    if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0) {
      return;
    }
    FallBack();
  }
  Sleep(1);
}

}  // namespace TavioIME
