#include "text_service/map_string.h"

#include <array>

namespace TavioIME {
namespace {

// Full-width forms of the half-width block U+FF61-U+FF9F, in order.
constexpr std::array<char16_t, 0x3F> kHalfToFull = {
    u'。', u'「', u'」', u'、', u'・', u'ヲ', u'ァ', u'ィ', u'ゥ', u'ェ', u'ォ',
    u'ャ', u'ュ', u'ョ', u'ッ', u'ー', u'ア', u'イ', u'ウ', u'エ', u'オ', u'カ',
    u'キ', u'ク', u'ケ', u'コ', u'サ', u'シ', u'ス', u'セ', u'ソ', u'タ', u'チ',
    u'ツ', u'テ', u'ト', u'ナ', u'ニ', u'ヌ', u'ネ', u'ノ', u'ハ', u'ヒ', u'フ',
    u'ヘ', u'ホ', u'マ', u'ミ', u'ム', u'メ', u'モ', u'ヤ', u'ユ', u'ヨ', u'ラ',
    u'リ', u'ル', u'レ', u'ロ', u'ワ', u'ン',
    // The half-width voiced marks widen to the combining marks, as the
    // system mapping does.
    u'\u3099', u'\u309A'};

constexpr char16_t kHalfVoiced = 0xFF9E;
constexpr char16_t kHalfSemiVoiced = 0xFF9F;

bool InHalfKanaBlock(char16_t c) { return c >= 0xFF61 && c <= 0xFF9F; }

// Half-width bases that take the voiced mark by adding 1 to the full form
// (ｶ-ﾄ, ﾊ-ﾎ); the ﾊ row also takes the semi-voiced mark by adding 2.
bool TakesVoicedPlusOne(char16_t c) {
  return (c >= 0xFF76 && c <= 0xFF84) || (c >= 0xFF8A && c <= 0xFF8E);
}
bool TakesSemiVoiced(char16_t c) { return c >= 0xFF8A && c <= 0xFF8E; }

// Full-width text for `base` followed by a voiced mark, or 0 when the pair
// does not combine. Full-width ヰ, ヱ and ヽ combine too: they have no
// half-width form, so the narrowing of ヸ, ヹ and ヾ leaves them in place.
char16_t ComposeVoiced(char16_t base, char16_t mark) {
  if (mark == kHalfSemiVoiced) {
    return TakesSemiVoiced(base)
               ? static_cast<char16_t>(kHalfToFull[base - 0xFF61] + 2)
               : 0;
  }
  if (TakesVoicedPlusOne(base)) {
    return static_cast<char16_t>(kHalfToFull[base - 0xFF61] + 1);
  }
  switch (base) {
    case 0xFF73:
      return u'ヴ';
    case 0xFF9C:
      return u'ヷ';
    case 0xFF66:
      return u'ヺ';
    case u'ヰ':
      return u'ヸ';
    case u'ヱ':
      return u'ヹ';
    case u'ヽ':
      return u'ヾ';
    default:
      return 0;
  }
}

void AppendFullWidth(std::u16string_view text, size_t* i, std::u16string* out) {
  const char16_t c = text[*i];
  const char16_t next = *i + 1 < text.size() ? text[*i + 1] : 0;
  ++*i;
  if (next == kHalfVoiced || next == kHalfSemiVoiced) {
    if (const char16_t composed = ComposeVoiced(c, next); composed != 0) {
      ++*i;
      out->push_back(composed);
      return;
    }
  }
  // The backslash stays as it is: under ja-JP it is the yen sign's code
  // point, and the system mapping leaves it alone.
  if (c > u' ' && c <= u'~' && c != u'\\') {
    out->push_back(static_cast<char16_t>(c + 0xFEE0));
  } else if (c == u' ') {
    out->push_back(u'\u3000');
  } else if (InHalfKanaBlock(c)) {
    out->push_back(kHalfToFull[c - 0xFF61]);
  } else if (c == u'\u309B' || c == u'\u309C') {
    out->push_back(static_cast<char16_t>(c - 2));
  } else {
    switch (c) {
      case u'\u00A2':
        out->push_back(u'\uFFE0');
        break;
      case u'\u00A3':
        out->push_back(u'\uFFE1');
        break;
      case u'\u00AC':
        out->push_back(u'\uFFE2');
        break;
      case u'\u00AF':
        out->push_back(u'\uFFE3');
        break;
      case u'\u00A6':
        out->push_back(u'\uFFE4');
        break;
      case u'\u00A5':
        out->push_back(u'\uFFE5');
        break;
      case u'\u20A9':
        out->push_back(u'\uFFE6');
        break;
      default:
        out->push_back(c);
        break;
    }
  }
}

// Half-width form of one full-width katakana or mark: one or two units, or
// none (0, 0) when it has no half-width form.
struct HalfForm {
  char16_t base = 0;
  char16_t mark = 0;
};

constexpr HalfForm HalfKatakana(char16_t c) {
  switch (c) {
    case u'\u3099':
    case u'\u309B':
      return {kHalfVoiced, 0};
    case u'\u309A':
    case u'\u309C':
      return {kHalfSemiVoiced, 0};
    case u'ヴ':
      return {0xFF73, kHalfVoiced};
    case u'ヷ':
      return {0xFF9C, kHalfVoiced};
    case u'ヺ':
      return {0xFF66, kHalfVoiced};
    case u'ヸ':
      return {u'ヰ', kHalfVoiced};
    case u'ヹ':
      return {u'ヱ', kHalfVoiced};
    case u'ヾ':
      return {u'ヽ', kHalfVoiced};
    default:
      break;
  }
  for (char16_t half = 0xFF61; half <= 0xFF9D; ++half) {
    const char16_t full = kHalfToFull[half - 0xFF61];
    if (full == c) return {half, 0};
    if (TakesVoicedPlusOne(half) && full + 1 == c) return {half, kHalfVoiced};
    if (TakesSemiVoiced(half) && full + 2 == c) return {half, kHalfSemiVoiced};
  }
  return {};
}

// Lookup table over U+3000-U+30FF, built once.
struct HalfTable {
  std::array<HalfForm, 0x100> forms{};
  HalfTable() {
    for (char16_t c = 0x3000; c <= 0x30FF; ++c)
      forms[c - 0x3000] = HalfKatakana(c);
  }
};

void AppendHalfWidth(char16_t c, std::u16string* out) {
  static const HalfTable table;
  if (c >= 0x3000 && c <= 0x30FF) {
    if (c == u'\u3000') {
      out->push_back(u' ');
      return;
    }
    const HalfForm form = table.forms[c - 0x3000];
    if (form.base != 0) {
      out->push_back(form.base);
      if (form.mark != 0) out->push_back(form.mark);
      return;
    }
    out->push_back(c);
    return;
  }
  // Full-width reverse solidus stays, mirroring the backslash above.
  if (c >= 0xFF01 && c <= 0xFF5E && c != 0xFF3C) {
    out->push_back(static_cast<char16_t>(c - 0xFEE0));
    return;
  }
  switch (c) {
    case u'\u2019':
      out->push_back(u'\'');
      break;
    case u'\u201D':
      out->push_back(u'"');
      break;
    case u'\uFFE0':
      out->push_back(u'\u00A2');
      break;
    case u'\uFFE1':
      out->push_back(u'\u00A3');
      break;
    case u'\uFFE2':
      out->push_back(u'\u00AC');
      break;
    case u'\uFFE3':
      out->push_back(u'\u00AF');
      break;
    case u'\uFFE4':
      out->push_back(u'\u00A6');
      break;
    case u'\uFFE5':
      out->push_back(u'\u00A5');
      break;
    case u'\uFFE6':
      out->push_back(u'\u20A9');
      break;
    default:
      out->push_back(c);
      break;
  }
}

// Hiragana (and the hiragana iteration marks) to katakana.
char16_t ToKatakana(char16_t c) {
  if ((c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E) {
    return static_cast<char16_t>(c + 0x60);
  }
  return c;
}

}  // namespace

std::u16string PortableStringMapper::MapString(std::u16string_view text,
                                               uint32_t flags) const {
  if (text.empty() || flags == 0) return std::u16string(text);
  std::u16string source(text);
  if (flags & kLcmapKatakana) {
    for (char16_t& c : source) c = ToKatakana(c);
  }
  std::u16string out;
  out.reserve(source.size() * 2);
  if (flags & kLcmapFullWidth) {
    for (size_t i = 0; i < source.size();) AppendFullWidth(source, &i, &out);
  } else if (flags & kLcmapHalfWidth) {
    for (char16_t c : source) AppendHalfWidth(c, &out);
  } else {
    out = std::move(source);
  }
  return out;
}

}  // namespace TavioIME
