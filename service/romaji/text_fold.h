#ifndef TAVIOIME_SERVICE_ROMAJI_TEXT_FOLD_H_
#define TAVIOIME_SERVICE_ROMAJI_TEXT_FOLD_H_

// Text helpers shared by every service module. All texts are UTF-8; lengths
// and offsets are in bytes. A "character" is one Unicode scalar value; a byte
// that does not start a valid UTF-8 sequence counts as one character of its
// own (see next_char), so damaged text is still walked to its end and two
// different damaged bytes never compare equal as characters.
//
// The folds never change the byte length of a text: katakana U+30A1-U+30F6
// and hiragana U+3041-U+3096 are all three bytes long in UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace TavioIME {

// Value returned by next_char for a byte that does not start a valid UTF-8
// sequence: kInvalidByteBase + the byte. Above U+10FFFF, so it never equals
// a real character.
inline constexpr char32_t kInvalidByteBase = 0x110000;

// Decodes the character at text[*pos] and advances *pos past it (by one byte
// for an invalid byte). *pos must be below text.size().
char32_t next_char_slow(std::string_view text, size_t* pos);
inline char32_t next_char(std::string_view text, size_t* pos) {
  // Fast paths for ASCII and the three-byte characters of kana and kanji;
  // everything else (and every check of damaged input) is out of line.
  const size_t i = *pos;
  const unsigned char c0 = static_cast<unsigned char>(text[i]);
  if (c0 < 0x80) {
    *pos = i + 1;
    return c0;
  }
  if (c0 >= 0xE1 && c0 <= 0xEC && i + 2 < text.size()) {
    const unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
    const unsigned char c2 = static_cast<unsigned char>(text[i + 2]);
    if ((c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80) {
      *pos = i + 3;
      return (char32_t(c0 & 0x0F) << 12) | (char32_t(c1 & 0x3F) << 6) |
             (c2 & 0x3F);
    }
  }
  return next_char_slow(text, pos);
}

// Number of characters (as next_char counts them).
size_t count_chars(std::string_view text);

// The last character (as next_char decodes it); 0 for an empty text.
[[nodiscard]] char32_t last_char(std::string_view text);

// Appends the UTF-8 form of a scalar value; a value from next_char's invalid
// range appends its original byte back.
void append_char(char32_t c, std::string* out);

// Unicode White_Space: U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
[[nodiscard]] bool is_white_space(char32_t c);

// Removes Unicode white space at both ends. The result views `text`.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

[[nodiscard]] inline bool is_hiragana(char32_t c) {
  return c >= 0x3041 && c <= 0x3096;
}
[[nodiscard]] inline bool is_foldable_katakana(char32_t c) {
  return c >= 0x30A1 && c <= 0x30F6;
}
inline constexpr char32_t kLongVowelMark = 0x30FC;  // ー

// True when `text` holds a katakana U+30A1-U+30F6 (that the fold changes).
[[nodiscard]] bool has_foldable_katakana(std::string_view text);

// Katakana U+30A1-U+30F6 become the hiragana 0x60 below (ヴ becomes ゔ);
// everything else, ー included, stays.
[[nodiscard]] std::string fold_katakana_to_hiragana(std::string_view text);
void fold_katakana_to_hiragana_in_place(std::string* text);

// Hiragana U+3041-U+3096 become the katakana 0x60 above; everything else
// stays.
[[nodiscard]] std::string fold_hiragana_to_katakana(std::string_view text);

// True when every character is a hiragana U+3041-U+3096 or ー. False for
// the empty text.
[[nodiscard]] bool is_all_hiragana_or_long_vowel(std::string_view text);

// True when every byte is below 0x80 (true for the empty text).
[[nodiscard]] bool is_all_ascii(std::string_view text);

// True when some byte is below 0x80.
[[nodiscard]] bool has_ascii_byte(std::string_view text);

// A-Z become a-z; every other byte stays.
[[nodiscard]] std::string ascii_lower(std::string_view text);
[[nodiscard]] bool has_ascii_upper(std::string_view text);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_ROMAJI_TEXT_FOLD_H_
