#ifndef TAVIOIME_PROTOCOL_UTF_H_
#define TAVIOIME_PROTOCOL_UTF_H_

#include <string>
#include <string_view>

namespace TavioIME {

// Strict UTF-8: no overlong forms, no surrogate code points, nothing above
// U+10FFFF, no truncated sequences.
[[nodiscard]] bool IsValidUtf8(std::string_view text);

// Converts strict UTF-8 to UTF-16. Returns false (and leaves *out in an
// unspecified state) when the input is not strict UTF-8.
[[nodiscard]] bool Utf8ToUtf16(std::string_view text, std::u16string* out);

// Converts UTF-16 to UTF-8. Returns false on an unpaired surrogate.
[[nodiscard]] bool Utf16ToUtf8(std::u16string_view text, std::string* out);

// Decodes the code point starting at text[*pos] and advances *pos. Returns
// false without advancing when the bytes there are not strict UTF-8.
[[nodiscard]] bool DecodeUtf8(std::string_view text, size_t* pos,
                              char32_t* code_point);

// Appends the UTF-8 form of a scalar value (no surrogates, at most U+10FFFF).
void AppendUtf8(char32_t code_point, std::string* out);

// True when every surrogate is paired.
[[nodiscard]] bool IsValidUtf16(std::u16string_view text);

// Lenient conversions for text that is shown or logged rather than
// interpreted: every byte that does not start a strict UTF-8 sequence, and
// every unpaired surrogate, becomes U+FFFD.
[[nodiscard]] std::u16string Utf8ToUtf16Lenient(std::string_view text);
[[nodiscard]] std::string Utf16ToUtf8Lenient(std::u16string_view text);

#if defined(_WIN32)
// The same for the system's wide strings, which are UTF-16 on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
[[nodiscard]] inline std::wstring WideFromUtf8(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16Lenient(text);
  return std::wstring(wide.begin(), wide.end());
}
[[nodiscard]] inline std::string Utf8FromWide(std::wstring_view text) {
  return Utf16ToUtf8Lenient(std::u16string_view(
      reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
// Strict: false (and *out unspecified) when `text` is not strict UTF-8.
[[nodiscard]] inline bool WideFromUtf8Strict(std::string_view text,
                                             std::wstring* out) {
  std::u16string wide;
  if (!Utf8ToUtf16(text, &wide)) return false;
  out->assign(wide.begin(), wide.end());
  return true;
}
#endif

}  // namespace TavioIME

#endif  // TAVIOIME_PROTOCOL_UTF_H_
