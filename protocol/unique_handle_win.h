#ifndef TAVIOIME_PROTOCOL_UNIQUE_HANDLE_WIN_H_
#define TAVIOIME_PROTOCOL_UNIQUE_HANDLE_WIN_H_

// Owners of the system resources every deliverable opens: kernel handles
// (whose "none" is null, or INVALID_HANDLE_VALUE for files and pipes) and
// LocalAlloc'd memory such as security descriptors. Here because this
// folder is the base that the service, the client, the text service and the
// tray all build on.

#include <sddl.h>
#include <windows.h>

namespace TavioIME {

template <typename Traits>
class UniqueResource {
 public:
  using Type = typename Traits::Type;

  UniqueResource() = default;
  explicit UniqueResource(Type value) : value_(value) {}
  ~UniqueResource() { Reset(); }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.Release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  [[nodiscard]] Type get() const { return value_; }
  [[nodiscard]] bool valid() const { return value_ != Traits::None(); }
  explicit operator bool() const { return valid(); }
  // The value's address for an API that fills it in; frees what was held.
  [[nodiscard]] Type* Receive() {
    Reset();
    return &value_;
  }
  [[nodiscard]] Type Release() {
    Type value = value_;
    value_ = Traits::None();
    return value;
  }
  void Reset(Type value = Traits::None()) {
    if (valid()) Traits::Free(value_);
    value_ = value;
  }

 private:
  Type value_ = Traits::None();
};

struct KernelHandleTraits {
  using Type = HANDLE;
  static Type None() { return nullptr; }
  static void Free(Type handle) { CloseHandle(handle); }
};

struct FileHandleTraits {
  using Type = HANDLE;
  static Type None() { return INVALID_HANDLE_VALUE; }
  static void Free(Type handle) { CloseHandle(handle); }
};

struct SecurityDescriptorTraits {
  using Type = PSECURITY_DESCRIPTOR;
  static Type None() { return nullptr; }
  static void Free(Type descriptor) { LocalFree(descriptor); }
};

// Events, timers, mappings, threads, processes, tokens: "none" is null.
using UniqueHandle = UniqueResource<KernelHandleTraits>;
// CreateFileW and CreateNamedPipeW: "none" is INVALID_HANDLE_VALUE.
using UniqueFileHandle = UniqueResource<FileHandleTraits>;
using UniqueSecurityDescriptor = UniqueResource<SecurityDescriptorTraits>;

// The descriptor an SDDL string describes; empty when it does not parse.
[[nodiscard]] inline UniqueSecurityDescriptor SecurityDescriptorFromSddl(
    const wchar_t* sddl) {
  UniqueSecurityDescriptor descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl, SDDL_REVISION_1, descriptor.Receive(), nullptr)) {
    descriptor.Reset();
  }
  return descriptor;
}

}  // namespace TavioIME

#endif  // TAVIOIME_PROTOCOL_UNIQUE_HANDLE_WIN_H_
