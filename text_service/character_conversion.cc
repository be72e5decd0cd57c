#include "text_service/character_conversion.h"

#include <array>

#include "protocol/service_constants.h"
#include "text_service/virtual_keys.h"

namespace TavioIME {
namespace {

struct RomajiPair {
  std::string_view romaji;
  std::u16string_view kana;
};

// Ordered: the first key that matches at a position wins, so longer and
// more specific spellings come first. A lone 'n' has no entry; the n rules
// of RomajiToKana handle it.
constexpr RomajiPair kRomajiTable[] = {
    {"xtsu", u"っ"},  {"ltsu", u"っ"},  {"kya", u"きゃ"}, {"kyu", u"きゅ"},
    {"kyo", u"きょ"}, {"sha", u"しゃ"}, {"shu", u"しゅ"}, {"sho", u"しょ"},
    {"sya", u"しゃ"}, {"syu", u"しゅ"}, {"syo", u"しょ"}, {"cha", u"ちゃ"},
    {"chu", u"ちゅ"}, {"cho", u"ちょ"}, {"tya", u"ちゃ"}, {"tyu", u"ちゅ"},
    {"tyo", u"ちょ"}, {"nya", u"にゃ"}, {"nyu", u"にゅ"}, {"nyo", u"にょ"},
    {"hya", u"ひゃ"}, {"hyu", u"ひゅ"}, {"hyo", u"ひょ"}, {"mya", u"みゃ"},
    {"myu", u"みゅ"}, {"myo", u"みょ"}, {"rya", u"りゃ"}, {"ryu", u"りゅ"},
    {"ryo", u"りょ"}, {"lya", u"りゃ"}, {"lyu", u"りゅ"}, {"lyo", u"りょ"},
    {"gya", u"ぎゃ"}, {"gyu", u"ぎゅ"}, {"gyo", u"ぎょ"}, {"bya", u"びゃ"},
    {"byu", u"びゅ"}, {"byo", u"びょ"}, {"pya", u"ぴゃ"}, {"pyu", u"ぴゅ"},
    {"pyo", u"ぴょ"}, {"zya", u"じゃ"}, {"zyu", u"じゅ"}, {"zyo", u"じょ"},
    {"jya", u"じゃ"}, {"jyu", u"じゅ"}, {"jyo", u"じょ"}, {"xya", u"ゃ"},
    {"xyu", u"ゅ"},   {"xyo", u"ょ"},   {"xka", u"ゕ"},   {"xke", u"ゖ"},
    {"xwa", u"ゎ"},   {"lka", u"ゕ"},   {"lke", u"ゖ"},   {"lwa", u"ゎ"},
    {"shi", u"し"},   {"chi", u"ち"},   {"tsu", u"つ"},   {"ja", u"じゃ"},
    {"ju", u"じゅ"},  {"jo", u"じょ"},  {"fa", u"ふぁ"},  {"fi", u"ふぃ"},
    {"fe", u"ふぇ"},  {"fo", u"ふぉ"},  {"va", u"ゔぁ"},  {"vi", u"ゔぃ"},
    {"vu", u"ゔ"},    {"ve", u"ゔぇ"},  {"vo", u"ゔぉ"},  {"xa", u"ぁ"},
    {"xi", u"ぃ"},    {"xu", u"ぅ"},    {"xe", u"ぇ"},    {"xo", u"ぉ"},
    {"la", u"ぁ"},    {"li", u"ぃ"},    {"lu", u"ぅ"},    {"le", u"ぇ"},
    {"lo", u"ぉ"},    {"xtu", u"っ"},   {"ltu", u"っ"},   {"ka", u"か"},
    {"ki", u"き"},    {"ku", u"く"},    {"ke", u"け"},    {"ko", u"こ"},
    {"sa", u"さ"},    {"si", u"し"},    {"su", u"す"},    {"se", u"せ"},
    {"so", u"そ"},    {"ta", u"た"},    {"ti", u"ち"},    {"tu", u"つ"},
    {"te", u"て"},    {"to", u"と"},    {"na", u"な"},    {"ni", u"に"},
    {"nu", u"ぬ"},    {"ne", u"ね"},    {"no", u"の"},    {"ha", u"は"},
    {"hi", u"ひ"},    {"hu", u"ふ"},    {"fu", u"ふ"},    {"he", u"へ"},
    {"ho", u"ほ"},    {"ma", u"ま"},    {"mi", u"み"},    {"mu", u"む"},
    {"me", u"め"},    {"mo", u"も"},    {"ya", u"や"},    {"yu", u"ゆ"},
    {"yo", u"よ"},    {"ra", u"ら"},    {"ri", u"り"},    {"ru", u"る"},
    {"re", u"れ"},    {"ro", u"ろ"},    {"wa", u"わ"},    {"wo", u"を"},
    {"ga", u"が"},    {"gi", u"ぎ"},    {"gu", u"ぐ"},    {"ge", u"げ"},
    {"go", u"ご"},    {"za", u"ざ"},    {"zi", u"じ"},    {"ji", u"じ"},
    {"zu", u"ず"},    {"ze", u"ぜ"},    {"zo", u"ぞ"},    {"da", u"だ"},
    {"di", u"ぢ"},    {"du", u"づ"},    {"de", u"で"},    {"do", u"ど"},
    {"ba", u"ば"},    {"bi", u"び"},    {"bu", u"ぶ"},    {"be", u"べ"},
    {"bo", u"ぼ"},    {"pa", u"ぱ"},    {"pi", u"ぴ"},    {"pu", u"ぷ"},
    {"pe", u"ぺ"},    {"po", u"ぽ"},    {"a", u"あ"},     {"i", u"い"},
    {"u", u"う"},     {"e", u"え"},     {"o", u"お"},     {"-", u"ー"}};
static_assert(std::size(kRomajiTable) == 156);

bool IsLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool IsVowel(char c) {
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}
bool IsVowelOrY(char c) { return IsVowel(c) || c == 'y'; }

void AppendWidened(std::string_view bytes, std::u16string* out) {
  for (char c : bytes) out->push_back(static_cast<unsigned char>(c));
}

// Converts the longest-listed syllable at `pos`, or copies one byte.
void TableStep(std::string_view s, size_t* pos, std::u16string* out) {
  const std::string_view rest = s.substr(*pos);
  for (const RomajiPair& pair : kRomajiTable) {
    if (pair.romaji.size() <= rest.size() && rest.starts_with(pair.romaji)) {
      out->append(pair.kana);
      *pos += pair.romaji.size();
      return;
    }
  }
  out->push_back(static_cast<unsigned char>(s[*pos]));
  ++*pos;
}

// At an 'n' followed by `next`.
void NStep(std::string_view s, char next, size_t* pos, std::u16string* out) {
  const size_t rest = s.size() - *pos;
  if (next == 'n') {
    out->push_back(u'ん');
    // "nna" is ん + "na": the second n starts the next syllable when a vowel
    // or y follows it.
    if (rest > 2 && IsVowelOrY(s[*pos + 2])) {
      *pos += 1;
    } else {
      *pos += 2;
    }
  } else if (IsVowelOrY(next)) {
    TableStep(s, pos, out);
  } else {
    out->push_back(u'ん');
    *pos += 1;
  }
}

struct KeyChars {
  char unshifted;  // '\0': the key types nothing
  char shifted;
};

struct ScanEntry {
  uint8_t scanCode;
  KeyChars ansi;
  KeyChars jis;
};

constexpr ScanEntry kScanTable[] = {
    {0x02, {'1', '!'}, {'1', '!'}},
    {0x03, {'2', '@'}, {'2', '"'}},
    {0x04, {'3', '#'}, {'3', '#'}},
    {0x05, {'4', '$'}, {'4', '$'}},
    {0x06, {'5', '%'}, {'5', '%'}},
    {0x07, {'6', '^'}, {'6', '&'}},
    {0x08, {'7', '&'}, {'7', '\''}},
    {0x09, {'8', '*'}, {'8', '('}},
    {0x0A, {'9', '('}, {'9', ')'}},
    {0x0B, {'0', ')'}, {'0', '0'}},
    {0x0C, {'-', '_'}, {'-', '='}},
    {0x0D, {'=', '+'}, {'^', '~'}},
    {0x1A, {'[', '{'}, {'@', '`'}},
    {0x1B, {']', '}'}, {'[', '{'}},
    {0x27, {';', ':'}, {';', '+'}},
    {0x28, {'\'', '"'}, {':', '*'}},
    // On JIS keyboards this is 半角/全角, which types nothing.
    {0x29, {'`', '~'}, {'\0', '\0'}},
    {0x2B, {'\\', '|'}, {']', '}'}},
    {0x33, {',', '<'}, {',', '<'}},
    {0x34, {'.', '>'}, {'.', '>'}},
    {0x35, {'/', '?'}, {'/', '?'}},
    {0x73, {'\\', '|'}, {'\\', '_'}},
    {0x7D, {'\\', '|'}, {'\\', '|'}},
};

struct VirtualKeyEntry {
  uint32_t vk;
  KeyChars ansi;
  KeyChars jis;
};

constexpr VirtualKeyEntry kVirtualKeyTable[] = {
    {vk::kSpace, {' ', ' '}, {' ', ' '}}, {0x30, {'0', ')'}, {'0', '0'}},
    {0x31, {'1', '!'}, {'1', '!'}},       {0x32, {'2', '@'}, {'2', '"'}},
    {0x33, {'3', '#'}, {'3', '#'}},       {0x34, {'4', '$'}, {'4', '$'}},
    {0x35, {'5', '%'}, {'5', '%'}},       {0x36, {'6', '^'}, {'6', '&'}},
    {0x37, {'7', '&'}, {'7', '\''}},      {0x38, {'8', '*'}, {'8', '('}},
    {0x39, {'9', '('}, {'9', ')'}},       {0xBA, {';', ':'}, {':', '*'}},
    {0xBB, {'=', '+'}, {';', '+'}},       {0xBC, {',', '<'}, {',', '<'}},
    {0xBD, {'-', '_'}, {'-', '_'}},       {0xBE, {'.', '>'}, {'.', '>'}},
    {0xBF, {'/', '?'}, {'/', '?'}},       {0xC0, {'`', '~'}, {'@', '`'}},
    {0xDB, {'[', '{'}, {'[', '{'}},       {0xDC, {'\\', '|'}, {'\\', '|'}},
    {0xDD, {']', '}'}, {']', '}'}},       {0xDE, {'\'', '"'}, {'^', '~'}},
    {0xE2, {'\\', '_'}, {'\\', '_'}},
};

std::optional<char> Pick(const KeyChars& chars, bool shifted) {
  const char c = shifted ? chars.shifted : chars.unshifted;
  if (c == '\0') return std::nullopt;
  return c;
}

struct PunctuationEntry {
  char ascii;
  std::u16string_view text;
};

constexpr PunctuationEntry kPunctuation[] = {
    {'!', u"！"}, {'"', u"”"},  {'#', u"＃"}, {'$', u"＄"},  {'%', u"％"},
    {'&', u"＆"}, {'\'', u"’"}, {'(', u"（"}, {')', u"）"},  {'*', u"＊"},
    {'+', u"＋"}, {',', u"、"}, {'-', u"ー"}, {'.', u"。"},  {'/', u"・"},
    {':', u"："}, {';', u"；"}, {'<', u"＜"}, {'=', u"＝"},  {'>', u"＞"},
    {'?', u"？"}, {'@', u"＠"}, {'[', u"「"}, {'\\', u"￥"}, {']', u"」"},
    {'^', u"＾"}, {'_', u"＿"}, {'`', u"｀"}, {'{', u"｛"},  {'|', u"｜"},
    {'}', u"｝"}, {'~', u"〜"},
};
static_assert(std::size(kPunctuation) == 32);

}  // namespace

bool IsCommandReading(std::string_view buffer) {
  return !buffer.empty() && (buffer[0] == 'q' || buffer[0] == 'v');
}

bool IsSpecialCommand(std::string_view buffer) {
  return FindCommandWord(buffer) != nullptr;
}

std::u16string RomajiToKana(std::string_view s) {
  std::u16string out;
  if (IsCommandReading(s)) {
    AppendWidened(s, &out);
    return out;
  }
  size_t pos = 0;
  while (pos < s.size()) {
    const char c = s[pos];
    const bool hasNext = pos + 1 < s.size();
    if (hasNext && s[pos + 1] == c && IsLowerLetter(c)) {
      if (IsVowel(c)) {
        TableStep(s, &pos, &out);
      } else if (c != 'n') {
        // A doubled consonant: っ, and the second one starts the next
        // syllable.
        out.push_back(u'っ');
        pos += 1;
      } else {
        NStep(s, 'n', &pos, &out);
      }
    } else if (c != 'n') {
      TableStep(s, &pos, &out);
    } else if (!hasNext) {
      out.push_back(u'ん');
      pos += 1;
    } else {
      NStep(s, s[pos + 1], &pos, &out);
    }
  }
  return out;
}

std::u16string KanaOrRaw(std::string_view s) {
  std::u16string raw;
  if (IsCommandReading(s)) {
    AppendWidened(s, &raw);
    return raw;
  }
  std::u16string kana = RomajiToKana(s);
  for (char16_t c : kana) {
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
      AppendWidened(s, &raw);
      return raw;
    }
  }
  return kana;
}

std::u16string ApplyModeTransform(std::u16string_view text, bool isReading,
                                  const InputState& state,
                                  const StringMapper& mapper) {
  if (isReading) {
    switch (static_cast<InputMode>(state.inputMode)) {
      case InputMode::Katakana:
        return mapper.MapString(
            text, kLcmapKatakana | (state.fullWidth != 0 ? kLcmapFullWidth
                                                         : kLcmapHalfWidth));
      case InputMode::Alphanumeric:
        break;
      default:  // Hiragana
        return std::u16string(text);
    }
  }
  return mapper.MapString(
      text, state.fullWidth == 1 ? kLcmapFullWidth : kLcmapHalfWidth);
}

std::optional<char> MapKey(bool layoutIsAnsi, uint32_t key, bool shifted,
                           uint8_t scanCode) {
  if (vk::IsLetter(key)) {
    return static_cast<char>(shifted ? key : key + 0x20);
  }
  if (scanCode != 0) {
    for (const ScanEntry& entry : kScanTable) {
      if (entry.scanCode == scanCode) {
        return Pick(layoutIsAnsi ? entry.ansi : entry.jis, shifted);
      }
    }
  }
  for (const VirtualKeyEntry& entry : kVirtualKeyTable) {
    if (entry.vk == key) {
      return Pick(layoutIsAnsi ? entry.ansi : entry.jis, shifted);
    }
  }
  return std::nullopt;
}

std::u16string_view JapanesePunctuation(char ascii) {
  for (const PunctuationEntry& entry : kPunctuation) {
    if (entry.ascii == ascii) return entry.text;
  }
  return {};
}

bool IsSymbolKey(uint32_t key) {
  return (key >= 0x30 && key <= 0x39) || (key >= 0xBA && key <= 0xC0) ||
         (key >= 0xDB && key <= 0xDE) || key == 0xE2;
}

std::u16string CharacterForKey(uint32_t key, uint32_t lParam,
                               const InputState& state, bool shiftHeld,
                               bool layoutIsAnsi, const StringMapper& mapper) {
  const bool shifted = shiftHeld || (vk::IsLetter(key) && state.upperCase == 1);
  const std::optional<char> ch =
      MapKey(layoutIsAnsi, key, shifted, vk::ScanCodeOf(lParam));
  if (!ch) return {};
  const std::u16string text(1, static_cast<char16_t>(*ch));
  if (state.inputMode == static_cast<int32_t>(InputMode::Alphanumeric)) {
    return ApplyModeTransform(text, false, state, mapper);
  }
  if (state.punctuationStyle == 1) {
    if (!shifted && (*ch == ',' || *ch == '.' || *ch == '/')) return text;
    return ApplyModeTransform(text, false, state, mapper);
  }
  if (std::u16string_view japanese = JapanesePunctuation(*ch);
      !japanese.empty()) {
    return std::u16string(japanese);
  }
  return ApplyModeTransform(text, false, state, mapper);
}

std::u16string DisplayText(std::string_view buffer, const InputState& state,
                           const StringMapper& mapper) {
  return ApplyModeTransform(RomajiToKana(buffer), !IsCommandReading(buffer),
                            state, mapper);
}

std::u16string CommitText(std::string_view buffer, const InputState& state,
                          const StringMapper& mapper) {
  return ApplyModeTransform(KanaOrRaw(buffer), !IsCommandReading(buffer), state,
                            mapper);
}

std::u16string CandidateText(std::u16string_view candidate) {
  if (!candidate.starts_with(u'[')) return std::u16string(candidate);
  const size_t close = candidate.find(u']');
  if (close == std::u16string_view::npos) return std::u16string(candidate);
  size_t start = close + 1;
  while (start < candidate.size() && candidate[start] == u' ') ++start;
  return std::u16string(candidate.substr(start));
}

}  // namespace TavioIME
