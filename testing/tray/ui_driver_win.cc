/*
 * Keeps a test thread's message queue moving while it waits, finds windows by polling, and records
 * message boxes and opened targets under a mutex, handing out copies.
 */
#include "testing/tray/ui_driver_win.h"

#include <thread>

namespace TavioIME {

bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    PumpPending();
    // Checked before the deadline, so a zero timeout still pumps and tests once.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    // Wakes on input or after 10 ms, so a condition that another thread changes without posting a
    // message is still noticed.
    MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

void PumpPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Sleeps without pumping, so the window must come from another thread. It may still be hidden when
// returned.
HWND WaitForWindow(const wchar_t* window_class,
                   std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (HWND window = FindWindowW(window_class, nullptr)) return window;
    if (std::chrono::steady_clock::now() >= end) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void RecordingMessageBoxes::Show(HWND, std::wstring_view text,
                                 std::wstring_view caption, MessageIcon icon) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copies both views, which may not outlive the call.
  shown_.push_back({std::wstring(text), std::wstring(caption), icon});
}

std::vector<ShownMessage> RecordingMessageBoxes::Shown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

void RecordingMessageBoxes::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_.clear();
}

void RecordingShell::Open(HWND, const std::wstring& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  opened_.push_back(target);
}

std::vector<std::wstring> RecordingShell::Opened() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

}  // namespace TavioIME
