/*
 * Turns a Windows error code into one line of UTF-8 text, which Describe puts after the action
 * that failed.
 */
#include "service/host/win_error_win.h"

namespace TavioIME {

std::string SystemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When the lookup fails, buffer stays null and the view is empty, so the result reads "error (os
  // error N)".
  std::wstring_view text(buffer, buffer ? length : 0);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' ||
                           text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string out = text.empty() ? "error" : Utf8FromWide(text);
  // text points into this buffer, so it is freed only after the conversion.
  if (buffer) LocalFree(buffer);
  return out + " (os error " + std::to_string(code) + ")";
}

std::string SystemError::Describe() const {
  return action + ": " + SystemErrorText(code);
}

}  // namespace TavioIME
