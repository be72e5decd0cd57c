#ifndef TAVIOIME_SERVICE_HOST_WIN_ERROR_WIN_H_
#define TAVIOIME_SERVICE_HOST_WIN_ERROR_WIN_H_

// Windows error codes as the service reports them, and the UTF-16 to UTF-8
// conversion its output needs.

#include <windows.h>

#include <string>
#include <string_view>

namespace TavioIME {

// UTF-8 of UTF-16 text; unpaired surrogates become U+FFFD.
[[nodiscard]] std::string Utf8FromWide(std::wstring_view text);

// The system's text for `code` (UTF-8, without the trailing line break)
// followed by " (os error N)".
[[nodiscard]] std::string SystemErrorText(DWORD code);

// A failed system call: its error code and what was being done.
struct SystemError {
  DWORD code = 0;
  std::string action;  // e.g. "creating a pipe instance", UTF-8

  // action + ": " + the system's text.
  [[nodiscard]] std::string Describe() const;
};

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_HOST_WIN_ERROR_WIN_H_
