/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. DecodeUtf8 holds the strict
 * UTF-8 rules, so the validator and both conversions from UTF-8 agree on what is valid; NextUtf16
 * plays that part for surrogate pairing in the other direction. The strict conversions stop at the
 * first bad sequence, while the lenient ones append a replacement and go on. No state outlives a
 * call: the caller holds the position and it is advanced through a pointer.
 */
#include "protocol/utf.h"

namespace TavioIME {

namespace {

// Expects at most 0x10FFFF, so that cp >> 10 fits the ten bits of the high surrogate. U+1F600
// leaves 0xF600 after the subtraction, which splits into 0x3D and 0x200 and gives D83D DE00.
void AppendUtf16(char32_t cp, std::u16string* out) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(cp));
  }
}

// The code point of the (possibly paired) unit at text[*i], advancing *i
// past what it used; 0xFFFFFFFF for an unpaired surrogate.
char32_t NextUtf16(std::u16string_view text, size_t* i) {
  const char32_t unit = text[*i];
  ++*i;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // The second unit is consumed only when it completes a pair. In D83D 'a' the 'a' stays for the
    // next call and is not lost.
    if (*i < text.size() && text[*i] >= 0xDC00 && text[*i] <= 0xDFFF) {
      const char32_t low = text[*i];
      ++*i;
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    return 0xFFFFFFFF;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) return 0xFFFFFFFF;
  return unit;
}

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kUnpaired = 0xFFFFFFFF;

}  // namespace

bool DecodeUtf8(std::string_view text, size_t* pos, char32_t* code_point) {
  const size_t start = *pos;
  if (start >= text.size()) return false;
  const auto byte = [&](size_t i) {
    return static_cast<unsigned char>(text[start + i]);
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    *code_point = lead;
    *pos = start + 1;
    return true;
  }
  size_t length;
  char32_t value;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return false;  // continuation byte, C0/C1 overlong lead, or above F4
  }
  // Subtracting cannot wrap, since start is below the size here.
  if (text.size() - start < length) return false;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(i);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 AF decodes to 0x2F, below its minimum of
  // 0x800, and F4 90 80 80 to 0x110000. The outputs are still untouched at this point.
  if (value < minimum || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return false;
  }
  *code_point = value;
  *pos = start + length;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  size_t pos = 0;
  char32_t code_point;
  while (pos < text.size()) {
    // ASCII runs are the common case in frames; skip them byte by byte.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (!DecodeUtf8(text, &pos, &code_point)) return false;
  }
  return true;
}

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool Utf8ToUtf16(std::string_view text, std::u16string* out) {
  out->clear();
  // Enough for any input: a sequence of one to three bytes gives one unit, four bytes give two.
  out->reserve(text.size());
  size_t pos = 0;
  char32_t cp;
  while (pos < text.size()) {
    if (!DecodeUtf8(text, &pos, &cp)) return false;
    AppendUtf16(cp, out);
  }
  return true;
}

bool IsValidUtf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (NextUtf16(text, &i) == kUnpaired) return false;
  }
  return true;
}

std::u16string Utf8ToUtf16Lenient(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t pos = 0;
  char32_t cp;
  while (pos < text.size()) {
    if (!DecodeUtf8(text, &pos, &cp)) {
      cp = kReplacement;
      // DecodeUtf8 left pos alone, so this step keeps the loop moving. Skipping a single byte
      // turns the truncated E3 81 into two replacements.
      ++pos;
    }
    AppendUtf16(cp, &out);
  }
  return out;
}

std::string Utf16ToUtf8Lenient(std::u16string_view text) {
  std::string out;
  // Three bytes per unit is the worst case, as a pair needs four bytes for two units.
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = NextUtf16(text, &i);
    AppendUtf8(cp == kUnpaired ? kReplacement : cp, &out);
  }
  return out;
}

bool Utf16ToUtf8(std::u16string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size() * 3);
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = NextUtf16(text, &i);
    if (cp == kUnpaired) return false;
    AppendUtf8(cp, out);
  }
  return true;
}

}  // namespace TavioIME
