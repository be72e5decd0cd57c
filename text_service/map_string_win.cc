/*
 * Maps UTF-16 text through the system in two LCMapStringEx calls, one for the size and one for the
 * text; whatever fails returns the input unchanged.
 */
#include "text_service/map_string_win.h"

#include <windows.h>

#include <climits>

namespace TavioIME {

std::u16string WindowsStringMapper::MapString(std::u16string_view text,
                                              uint32_t flags) const {
  // The system takes the length as an int and refuses a length of 0, so both cases stay here.
  if (text.empty() || flags == 0 || text.size() > INT_MAX) {
    return std::u16string(text);
  }
  const auto* source = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const int size = LCMapStringEx(L"ja-JP", flags, source, length, nullptr, 0,
                                 nullptr, nullptr, 0);
  if (size <= 0) return std::u16string(text);
  std::u16string mapped(static_cast<size_t>(size), u'\0');
  const int written = LCMapStringEx(L"ja-JP", flags, source, length,
                                    reinterpret_cast<wchar_t*>(mapped.data()),
                                    size, nullptr, nullptr, 0);
  if (written <= 0) return std::u16string(text);
  mapped.resize(static_cast<size_t>(written));
  return mapped;
}

}  // namespace TavioIME
