#ifndef TAVIOIME_TRAY_WIN_TEXT_WIN_H_
#define TAVIOIME_TRAY_WIN_TEXT_WIN_H_

// UTF-16 texts of the portable models as Win32 wide strings (both are
// 16-bit code units on Windows) and small owners of GDI objects.

#include <windows.h>

#include <string>
#include <string_view>

namespace TavioIME {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

[[nodiscard]] inline std::wstring ToWide(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()),
                      text.size());
}

[[nodiscard]] inline std::u16string ToU16(std::wstring_view text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.data()),
                        text.size());
}

// A window's whole text.
[[nodiscard]] inline std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return text;
}

// Owns one GDI object (font, brush, pen, bitmap).
template <typename T>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(T object) : object_(object) {}
  ~GdiObject() { Reset(); }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  GdiObject(GdiObject&& other) noexcept : object_(other.Release()) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  void Reset(T object = nullptr) {
    if (object_ != nullptr) DeleteObject(object_);
    object_ = object;
  }
  [[nodiscard]] T Release() {
    T object = object_;
    object_ = nullptr;
    return object;
  }
  [[nodiscard]] T get() const { return object_; }

 private:
  T object_ = nullptr;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TRAY_WIN_TEXT_WIN_H_
