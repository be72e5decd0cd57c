#ifndef TAVIOIME_TEXT_SERVICE_COM_PTR_WIN_H_
#define TAVIOIME_TEXT_SERVICE_COM_PTR_WIN_H_

// An owning COM interface pointer: holds one reference and releases it when
// it goes away, so no early return leaks or double-releases an interface.

#include <unknwn.h>

#include <utility>

namespace TavioIME {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Adopts the caller's reference (no AddRef).
  explicit ComPtr(T* adopted) : ptr_(adopted) {}
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_ != nullptr) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Adds a reference to `borrowed` and holds it.
  static ComPtr Share(T* borrowed) {
    if (borrowed != nullptr) borrowed->AddRef();
    return ComPtr(borrowed);
  }

  void Reset() {
    if (T* old = std::exchange(ptr_, nullptr)) old->Release();
  }
  // Gives up the reference to the caller.
  [[nodiscard]] T* Detach() { return std::exchange(ptr_, nullptr); }
  // For out-parameters: releases what is held and returns the slot.
  [[nodiscard]] T** Put() {
    Reset();
    return &ptr_;
  }
  [[nodiscard]] T* Get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // QueryInterface for U; empty when the object does not answer it.
  template <typename U>
  [[nodiscard]] ComPtr<U> As(REFIID iid) const {
    ComPtr<U> result;
    if (ptr_ != nullptr) {
      void* out = nullptr;
      if (SUCCEEDED(ptr_->QueryInterface(iid, &out))) {
        result = ComPtr<U>(static_cast<U*>(out));
      }
    }
    return result;
  }

 private:
  T* ptr_ = nullptr;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_COM_PTR_WIN_H_
