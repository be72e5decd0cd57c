/*
 * Walks UTF-8 text to count, trim, classify and fold it. Code that needs whole characters steps
 * with next_char, which hands what its inline fast paths don't cover to next_char_slow;
 * undecodable bytes become values above U+10FFFF, and append_char turns these back into the same
 * bytes. The kana folds and the ASCII helpers work on the bytes directly. No state is kept between
 * calls.
 */
#include "service/romaji/text_fold.h"

#include "protocol/utf.h"

namespace TavioIME {

namespace {

inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

char32_t next_char_slow(std::string_view text, size_t* pos) {
  char32_t c;
  // Relies on a failed decode leaving *pos where it was. Stepping one byte then guarantees
  // progress, so the loops over next_char end on damaged text too; byte FF becomes 0x1100FF.
  if (DecodeUtf8(text, pos, &c)) return c;
  return kInvalidByteBase + static_cast<unsigned char>(text[(*pos)++]);
}

size_t count_chars(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count) next_char(text, &pos);
  return count;
}

char32_t last_char(std::string_view text) {
  char32_t last = 0;
  for (size_t pos = 0; pos < text.size();) last = next_char(text, &pos);
  return last;
}

void append_char(char32_t c, std::string* out) {
  // Values above the invalid-byte range append nothing.
  if (c <= 0x10FFFF) {
    AppendUtf8(c, out);
  } else if (c >= kInvalidByteBase && c < kInvalidByteBase + 0x100) {
    out->push_back(static_cast<char>(c - kInvalidByteBase));
  }
}

bool is_white_space(char32_t c) {
  // The two early exits settle everything below U+0085, so ASCII text never reaches the long list.
  // Invalid-byte values match nothing in it and count as not white space.
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Length in bytes of the white-space character ending at text[end - 1], or 0.
size_t trailing_space_length(std::string_view text, size_t end) {
  // Needs end >= 1, which the trimming loop ensures with end > begin.
  unsigned char last = static_cast<unsigned char>(text[end - 1]);
  if (last < 0x80) {
    return (last == 0x20 || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
  }
  // Walk back to the lead byte (at most 3 continuation bytes).
  size_t start = end - 1;
  while (start > 0 && end - start < 4 &&
         is_continuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  size_t pos = start;
  char32_t c = next_char(text, &pos);
  // The decoded character must stop exactly at end. For " \xA0" the walk back reaches the space,
  // but decoding it stops one byte short, so the result is 0; without the check both bytes would
  // be trimmed.
  return (pos == end && is_white_space(c)) ? end - start : 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  // Most texts start and end with a character that is plainly not white
  // space (non-ASCII white space starts with C2, E1, E2 or E3 80), so the
  // full decode at both ends is skipped for them.
  if (!text.empty()) {
    const size_t n = text.size();
    auto byte = [&text](size_t i) {
      return static_cast<unsigned char>(text[i]);
    };
    auto plain_three_byte = [&](size_t i) {
      unsigned char lead = byte(i);
      // The n >= 3 tests of the callers below come first because this reads byte(i + 1).
      return (lead >= 0xE4 && lead <= 0xEF) ||
             (lead == 0xE3 && byte(i + 1) != 0x80);
    };
    bool first_plain =
        (byte(0) > 0x20 && byte(0) < 0x80) || (n >= 3 && plain_three_byte(0));
    // Both trailing bytes must be continuation bytes before the lead is believed. In
    // "x\xE4\xC2\xA0" the byte at n - 3 is E4, but C2 is no continuation byte, so the slow path
    // runs and removes the U+00A0.
    bool last_plain = (byte(n - 1) > 0x20 && byte(n - 1) < 0x80) ||
                      (n >= 3 && (byte(n - 1) & 0xC0) == 0x80 &&
                       (byte(n - 2) & 0xC0) == 0x80 && plain_three_byte(n - 3));
    if (first_plain && last_plain) return text;
  }
  size_t begin = 0;
  while (begin < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[begin]);
    if (c < 0x80) {
      if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) {
        ++begin;
        continue;
      }
      break;
    }
    // Decodes through a copy, so begin moves only once the character is known to be white space.
    size_t pos = begin;
    if (!is_white_space(next_char(text, &pos))) break;
    begin = pos;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t n = trailing_space_length(text, end);
    // The backward search sees the whole text, including what was already trimmed at the front.
    // Refusing to cross begin keeps the length below from wrapping around.
    if (n == 0 || end - n < begin) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

namespace {

// Katakana U+30A1-U+30BF are E3 82 A1-BF, U+30C0-U+30F6 are E3 83 80-B6.
inline bool is_katakana_at(std::string_view text, size_t i) {
  if (i + 3 > text.size()) return false;
  if (static_cast<unsigned char>(text[i]) != 0xE3) return false;
  unsigned char b1 = static_cast<unsigned char>(text[i + 1]);
  unsigned char b2 = static_cast<unsigned char>(text[i + 2]);
  if (b1 == 0x82) return b2 >= 0xA1 && b2 <= 0xBF;
  // B6 is ヶ. The bound leaves out ヷ (E3 83 B7) and ー (E3 83 BC), which the fold must not change.
  if (b1 == 0x83) return b2 >= 0x80 && b2 <= 0xB6;
  return false;
}

// Hiragana U+3041-U+305F are E3 81 81-BF, U+3060-U+3096 are E3 82 80-96.
inline bool is_hiragana_at(std::string_view text, size_t i) {
  if (i + 3 > text.size()) return false;
  if (static_cast<unsigned char>(text[i]) != 0xE3) return false;
  unsigned char b1 = static_cast<unsigned char>(text[i + 1]);
  unsigned char b2 = static_cast<unsigned char>(text[i + 2]);
  if (b1 == 0x81) return b2 >= 0x81 && b2 <= 0xBF;
  if (b1 == 0x82) return b2 >= 0x80 && b2 <= 0x96;
  return false;
}

// Rewrites the three bytes at text[i] as the character `delta` away.
inline void shift_char(char* bytes, int delta) {
  // A full decode is needed because the shift can carry into the second byte: カ is E3 82 AB
  // (U+30AB), and 0x60 lower is か, U+304B, or E3 81 8B.
  char32_t c = (char32_t(static_cast<unsigned char>(bytes[0]) & 0x0F) << 12) |
               (char32_t(static_cast<unsigned char>(bytes[1]) & 0x3F) << 6) |
               (static_cast<unsigned char>(bytes[2]) & 0x3F);
  c = static_cast<char32_t>(static_cast<int32_t>(c) + delta);
  bytes[0] = static_cast<char>(0xE0 | (c >> 12));
  bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
}

}  // namespace

bool has_foldable_katakana(std::string_view text) {
  // Stepping by single bytes is enough: E3 is never a continuation byte, so no match can start
  // inside another valid character. Writing i + 3 <= size() avoids the unsigned wrap of size() - 3
  // on short texts.
  for (size_t i = 0; i + 3 <= text.size(); ++i) {
    if (is_katakana_at(text, i)) return true;
  }
  return false;
}

void fold_katakana_to_hiragana_in_place(std::string* text) {
  std::string& s = *text;
  for (size_t i = 0; i + 3 <= s.size();) {
    if (is_katakana_at(s, i)) {
      shift_char(&s[i], -0x60);
      // The rewritten character is still three bytes long, so this lands on the next one.
      i += 3;
    } else {
      ++i;
    }
  }
}

std::string fold_katakana_to_hiragana(std::string_view text) {
  std::string out(text);
  fold_katakana_to_hiragana_in_place(&out);
  return out;
}

std::string fold_hiragana_to_katakana(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i + 3 <= out.size();) {
    if (is_hiragana_at(out, i)) {
      shift_char(&out[i], 0x60);
      i += 3;
    } else {
      ++i;
    }
  }
  return out;
}

bool is_all_hiragana_or_long_vowel(std::string_view text) {
  if (text.empty()) return false;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = next_char(text, &pos);
    // ー is U+30FC, outside the hiragana range, so it needs its own test.
    if (!is_hiragana(c) && c != kLongVowelMark) return false;
  }
  return true;
}

bool is_all_ascii(std::string_view text) {
  // The unsigned loop variable matters: where plain char is signed, no byte would compare as 0x80
  // or more.
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool has_ascii_byte(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x80) return true;
  }
  return false;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte characters are all 0x80 or above, so they can't fall in A-Z.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool has_ascii_upper(std::string_view text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

}  // namespace TavioIME
