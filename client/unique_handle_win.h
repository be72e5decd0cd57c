/*
 * Ties one HANDLE to one object at a time: a move empties its source through Release, and the
 * destructor or Reset closes what is still held.
 */
#ifndef TAVIOIME_CLIENT_UNIQUE_HANDLE_WIN_H_
#define TAVIOIME_CLIENT_UNIQUE_HANDLE_WIN_H_

#include <windows.h>

namespace TavioIME {

// Owns a kernel handle whose "none" value is null (events, timers,
// mappings); closes it once.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    // Without this test, moving an object onto itself would close its handle and leave it null.
    if (this != &other) {
      Reset();
      handle_ = other.Release();
    }
    return *this;
  }

  [[nodiscard]] HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // After this the caller must close the handle.
  HANDLE Release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  // Closes the old handle before storing the new one, so never pass the handle already held.
  void Reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace TavioIME

#endif  // TAVIOIME_CLIENT_UNIQUE_HANDLE_WIN_H_
