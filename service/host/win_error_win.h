#ifndef TAVIOIME_SERVICE_HOST_WIN_ERROR_WIN_H_
#define TAVIOIME_SERVICE_HOST_WIN_ERROR_WIN_H_

// Windows error codes as the service reports them.

#include <windows.h>

#include <string>
#include <string_view>

#include "protocol/utf.h"  // Utf8FromWide

namespace TavioIME {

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
