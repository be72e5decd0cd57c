/*
 * Turns key presses into characters and a typed romaji buffer into the text shown or committed.
 * CharacterForKey maps a key through the layout tables in MapKey, then applies punctuation style
 * and width. DisplayText and CommitText convert a whole buffer to kana, differing in how they
 * treat leftover letters, and finish in ApplyModeTransform, which picks script and width from the
 * input state. Nothing is stored between calls; state and mapper come from the caller.
 */
#include "text_service/character_conversion.h"

#include <array>

#include "protocol/service_constants.h"
#include "protocol/utf.h"
#include "service/romaji/romaji.h"
#include "text_service/virtual_keys.h"

namespace TavioIME {
namespace {

// Widens ASCII bytes one to one (command readings and upper-case letters).
void AppendWidened(std::string_view bytes, std::u16string* out) {
  // Without the cast a byte above 0x7F would be sign-extended where char is signed: 0xE3 would
  // become 0xFFE3.
  for (char c : bytes) out->push_back(static_cast<unsigned char>(c));
}

bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

// The service's romaji conversion of a run without upper-case letters, so
// the composition always shows the reading the candidates are made for.
void AppendServiceKana(std::string_view run, std::u16string* out) {
  if (run.empty()) return;
  std::u16string kana;
  // If the conversion result is not valid UTF-8, the typed letters are shown instead of losing the
  // run.
  if (Utf8ToUtf16(romaji_to_kana(run), &kana)) {
    out->append(kana);
  } else {
    AppendWidened(run, out);
  }
}

struct KeyChars {
  char unshifted;  // '\0': the key types nothing
  char shifted;
};

// Keyed by physical position, since the same key types different characters on the two layouts:
// code 0x28 with Shift gives a double quote on ANSI and * on JIS.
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

// Used when the scan code is zero or absent from kScanTable, as for the space bar.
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
// ASCII has 15 + 7 + 6 + 4 = 32 punctuation characters, so a dropped or extra row stops the build.
static_assert(std::size(kPunctuation) == 32);

}  // namespace

// Looks at the first byte alone, and just in lower case. Such buffers bypass kana conversion
// throughout.
bool IsCommandReading(std::string_view buffer) {
  return !buffer.empty() && (buffer[0] == 'q' || buffer[0] == 'v');
}

bool IsSpecialCommand(std::string_view buffer) {
  return FindCommandWord(buffer) != nullptr;
}

// For "kaNi" the runs "ka" and "i" are converted separately with N kept between them.
std::u16string RomajiToKana(std::string_view s) {
  std::u16string out;
  if (IsCommandReading(s)) {
    AppendWidened(s, &out);
    return out;
  }
  // The service folds capitals to lower case, but a letter typed with Shift
  // is shown as typed (the buffer is then committed raw), so upper-case
  // letters split the buffer into runs the service converts on their own.
  size_t runStart = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!IsUpperLetter(s[i])) continue;
    AppendServiceKana(s.substr(runStart, i - runStart), &out);
    out.push_back(static_cast<unsigned char>(s[i]));
    runStart = i + 1;
  }
  // The tail after the last capital; it is empty when the buffer ends in one, which
  // AppendServiceKana ignores.
  AppendServiceKana(s.substr(runStart), &out);
  return out;
}

// One ASCII letter left after conversion makes the whole buffer raw: "kaX" keeps its X, so "kaX"
// is returned, not kana followed by X.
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

// With isReading false the input mode is ignored and only the width is applied.
std::u16string ApplyModeTransform(std::u16string_view text, bool isReading,
                                  const InputState& state,
                                  const StringMapper& mapper) {
  if (isReading) {
    switch (static_cast<InputMode>(state.inputMode)) {
      case InputMode::Katakana:
        return mapper.MapString(
            text, kLcmapKatakana | (state.fullWidth != 0 ? kLcmapFullWidth
                                                         : kLcmapHalfWidth));
      // Leaves the switch for the width mapping below, with no change of script.
      case InputMode::Alphanumeric:
        break;
      // Unknown mode values land here too. Hiragana is returned as it is, whatever the width
      // setting.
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
    // Letter key codes equal the upper-case ASCII codes, so adding 0x20 turns 0x41 'A' into 0x61
    // 'a'. The layout plays no part.
    return static_cast<char>(shifted ? key : key + 0x20);
  }
  if (scanCode != 0) {
    for (const ScanEntry& entry : kScanTable) {
      if (entry.scanCode == scanCode) {
        // A match ends the search even when the key types nothing. For 0x29 on JIS this matters:
        // falling through to the virtual-key table could produce a character.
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

// Empty for letters, digits and space, which tells CharacterForKey to apply the width mapping
// instead.
std::u16string_view JapanesePunctuation(char ascii) {
  for (const PunctuationEntry& entry : kPunctuation) {
    if (entry.ascii == ascii) return entry.text;
  }
  return {};
}

// Covers every key of kVirtualKeyTable except space; keep the two in step.
bool IsSymbolKey(uint32_t key) {
  return (key >= 0x30 && key <= 0x39) || (key >= 0xBA && key <= 0xC0) ||
         (key >= 0xDB && key <= 0xDE) || key == 0xE2;
}

std::u16string CharacterForKey(uint32_t key, uint32_t lParam,
                               const InputState& state, bool shiftHeld,
                               bool layoutIsAnsi, const StringMapper& mapper) {
  // The upperCase state affects letters alone, and Shift does not reverse it: with both on, the
  // letter is still a capital.
  const bool shifted = shiftHeld || (vk::IsLetter(key) && state.upperCase == 1);
  const std::optional<char> ch =
      MapKey(layoutIsAnsi, key, shifted, vk::ScanCodeOf(lParam));
  if (!ch) return {};
  const std::u16string text(1, static_cast<char16_t>(*ch));
  // Tested before the punctuation rules, so a full stop typed in this mode does not become 。.
  if (state.inputMode == static_cast<int32_t>(InputMode::Alphanumeric)) {
    return ApplyModeTransform(text, false, state, mapper);
  }
  if (state.punctuationStyle == 1) {
    // These three stay ASCII regardless of the width setting; their shifted forms and other
    // characters follow it.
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
  // A command reading is passed as not being a reading, so even in Hiragana mode it gets the width
  // mapping.
  return ApplyModeTransform(RomajiToKana(buffer), !IsCommandReading(buffer),
                            state, mapper);
}

// Differs from DisplayText when letters remain unconverted: the display mixes them with kana,
// while the commit falls back to the typed buffer.
std::u16string CommitText(std::string_view buffer, const InputState& state,
                          const StringMapper& mapper) {
  return ApplyModeTransform(KanaOrRaw(buffer), !IsCommandReading(buffer), state,
                            mapper);
}

// Drops a leading bracketed label and the spaces after it: "[abc]  xyz" gives "xyz", and "[abc]"
// alone gives an empty string. Without a closing bracket the candidate is returned whole.
std::u16string CandidateText(std::u16string_view candidate) {
  if (!candidate.starts_with(u'[')) return std::u16string(candidate);
  const size_t close = candidate.find(u']');
  if (close == std::u16string_view::npos) return std::u16string(candidate);
  size_t start = close + 1;
  while (start < candidate.size() && candidate[start] == u' ') ++start;
  return std::u16string(candidate.substr(start));
}

}  // namespace TavioIME
