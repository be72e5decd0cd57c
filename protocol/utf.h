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

}  // namespace TavioIME

#endif  // TAVIOIME_PROTOCOL_UTF_H_
