/*
 * Converts romaji to hiragana and kana back to romaji. The first direction looks up the longest
 * key at each position in a hash table built once on first use; the second scans an ordered list
 * of rows and takes the first that fits. Both walk the text from left to right and copy through
 * whatever they cannot match, so mixed input survives and neither reports failure. A round trip
 * need not restore the spelling: "shi" gives し, which comes back as "si".
 */
#include "service/romaji/romaji.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "service/romaji/text_fold.h"

namespace TavioIME {

namespace {

// Romaji keys are a consonant prefix followed by a vowel; a row lists the
// values for a, i, u, e, o ("" where the key does not exist).
struct GridRow {
  std::string_view prefix;
  // Position v pairs with kVowels[v]: in the "k" row, v = 2 makes the key "ku" for く.
  std::string_view values[5];
};

// Prefixes have at most two ASCII letters, so a composed key has at most three bytes. Each prefix
// stands once; emplace keeps the first value for a key, so a repeated one would be ignored.
constexpr GridRow kGrid[] = {
    {"", {"あ", "い", "う", "え", "お"}},
    {"k", {"か", "き", "く", "け", "こ"}},
    {"s", {"さ", "し", "す", "せ", "そ"}},
    {"sh", {"しゃ", "し", "しゅ", "しぇ", "しょ"}},
    {"t", {"た", "ち", "つ", "て", "と"}},
    {"ch", {"ちゃ", "ち", "ちゅ", "ちぇ", "ちょ"}},
    {"ts", {"つぁ", "つぃ", "つ", "つぇ", "つぉ"}},
    {"n", {"な", "に", "ぬ", "ね", "の"}},
    {"h", {"は", "ひ", "ふ", "へ", "ほ"}},
    {"f", {"ふぁ", "ふぃ", "ふ", "ふぇ", "ふぉ"}},
    {"m", {"ま", "み", "む", "め", "も"}},
    {"y", {"や", "", "ゆ", "いぇ", "よ"}},
    {"r", {"ら", "り", "る", "れ", "ろ"}},
    {"w", {"わ", "ゐ", "", "ゑ", "を"}},
    {"g", {"が", "ぎ", "ぐ", "げ", "ご"}},
    {"z", {"ざ", "じ", "ず", "ぜ", "ぞ"}},
    {"j", {"じゃ", "じ", "じゅ", "じぇ", "じょ"}},
    {"d", {"だ", "ぢ", "づ", "で", "ど"}},
    {"b", {"ば", "び", "ぶ", "べ", "ぼ"}},
    {"p", {"ぱ", "ぴ", "ぷ", "ぺ", "ぽ"}},
    {"ky", {"きゃ", "きぃ", "きゅ", "きぇ", "きょ"}},
    {"gy", {"ぎゃ", "ぎぃ", "ぎゅ", "ぎぇ", "ぎょ"}},
    {"sy", {"しゃ", "しぃ", "しゅ", "しぇ", "しょ"}},
    {"zy", {"じゃ", "じぃ", "じゅ", "じぇ", "じょ"}},
    {"jy", {"じゃ", "じぃ", "じゅ", "じぇ", "じょ"}},
    {"ty", {"ちゃ", "ちぃ", "ちゅ", "ちぇ", "ちょ"}},
    {"cy", {"ちゃ", "ちぃ", "ちゅ", "ちぇ", "ちょ"}},
    {"dy", {"ぢゃ", "ぢぃ", "ぢゅ", "ぢぇ", "ぢょ"}},
    {"ny", {"にゃ", "にぃ", "にゅ", "にぇ", "にょ"}},
    {"hy", {"ひゃ", "ひぃ", "ひゅ", "ひぇ", "ひょ"}},
    {"by", {"びゃ", "びぃ", "びゅ", "びぇ", "びょ"}},
    {"py", {"ぴゃ", "ぴぃ", "ぴゅ", "ぴぇ", "ぴょ"}},
    {"my", {"みゃ", "みぃ", "みゅ", "みぇ", "みょ"}},
    {"ry", {"りゃ", "りぃ", "りゅ", "りぇ", "りょ"}},
    // ly gives full-size り with a small vowel, like ry.
    {"ly", {"りゃ", "りぃ", "りゅ", "りぇ", "りょ"}},
    {"th", {"", "てぃ", "てゅ", "てぇ", "てょ"}},
    {"dh", {"", "でぃ", "でゅ", "でぇ", "でょ"}},
    {"tw", {"とぁ", "とぃ", "とぅ", "とぇ", "とぉ"}},
    {"dw", {"どぁ", "どぃ", "どぅ", "どぇ", "どぉ"}},
    {"fy", {"ふゃ", "", "ふゅ", "", "ふょ"}},
    {"v", {"ゔぁ", "ゔぃ", "ゔ", "ゔぇ", "ゔぉ"}},
    {"vy", {"ゔゃ", "", "ゔゅ", "", "ゔょ"}},
    {"kw", {"くぁ", "くぃ", "", "くぇ", "くぉ"}},
    {"gw", {"ぐぁ", "ぐぃ", "", "ぐぇ", "ぐぉ"}},
    {"qw", {"くぁ", "くぃ", "くぅ", "くぇ", "くぉ"}},
    {"x", {"ぁ", "ぃ", "ぅ", "ぇ", "ぉ"}},
    {"l", {"ぁ", "ぃ", "ぅ", "ぇ", "ぉ"}},
    {"xy", {"ゃ", "", "ゅ", "", "ょ"}},
    {"xw", {"ゎ", "", "", "", ""}},
    {"lw", {"ゎ", "", "", "", ""}},
    {"xk", {"ゕ", "", "", "ゖ", ""}},
    {"lk", {"ゕ", "", "", "ゖ", ""}},
};

// Serves both directions: romaji to kana in kKeysWithoutVowel, kana to romaji in kReverseRows.
struct KeyValue {
  std::string_view key;
  std::string_view value;
};

// A lone "n" becomes ん only where no longer key fits: "kan" gives かん, but "na" gives な. Since "nn"
// is a key too, "konna" gives こんあ and "konnna" gives こんな.
constexpr KeyValue kKeysWithoutVowel[] = {
    {"n", "ん"},   {"nn", "ん"},   {"xtu", "っ"}, {"xtsu", "っ"},
    {"ltu", "っ"}, {"ltsu", "っ"}, {"-", "ー"},
};

// The order must stay that of GridRow::values, which is indexed in step with it.
constexpr std::string_view kVowels = "aiueo";
// Caps the window in romaji_to_kana; a longer key added to a table would never be found unless
// this grows too.
constexpr size_t kLongestKey = 4;  // xtsu, ltsu

// How many keys the grid composes (prefix + vowel), so that their storage
// is sized by the table itself and a longer table can never overrun it.
constexpr size_t CountGridKeys() {
  size_t count = 0;
  for (const GridRow& row : kGrid) {
    for (std::string_view value : row.values) count += !value.empty();
  }
  return count;
}
constexpr size_t kGridKeyCount = CountGridKeys();

// The map's grid keys are views of the strings in keys_, so a table must not be copied or moved:
// the new map would still point into the old object. The one instance is the static in
// romaji_table().
class RomajiTable {
 public:
  RomajiTable() {
    map_.reserve(kGridKeyCount + std::size(kKeysWithoutVowel));
    size_t count = 0;
    for (const GridRow& row : kGrid) {
      for (size_t v = 0; v < 5; ++v) {
        if (row.values[v].empty()) continue;
        // The key is finished before emplace and not touched afterwards, because the map hashes
        // and views these very bytes.
        std::string& key = keys_[count++];
        key.assign(row.prefix);
        key.push_back(kVowels[v]);
        map_.emplace(key, row.values[v]);
      }
    }
    for (const KeyValue& kv : kKeysWithoutVowel) map_.emplace(kv.key, kv.value);
  }

  // Null when `key` is not a romaji key.
  const std::string_view* find(std::string_view key) const {
    // The returned pointer aims into the map, which does not change after construction, so it
    // stays valid as long as the table.
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }

 private:
  // Storage for the composed keys the map views; never moves.
  std::array<std::string, kGridKeyCount> keys_;
  std::unordered_map<std::string_view, std::string_view> map_;
};

// Built on the first call; C++ makes the initialization of a local static thread-safe.
const RomajiTable& romaji_table() {
  static const RomajiTable table;
  return table;
}

// First match wins: every two-kana row stands before every one-kana row.
// clang-format off
constexpr KeyValue kReverseRows[] = {
    // Contracted sounds.
    {"きゃ", "kya"}, {"きゅ", "kyu"}, {"きょ", "kyo"}, {"ぎゃ", "gya"},
    {"ぎゅ", "gyu"}, {"ぎょ", "gyo"}, {"しゃ", "sya"}, {"しゅ", "syu"},
    {"しょ", "syo"}, {"じゃ", "ja"},  {"じゅ", "ju"},  {"じょ", "jo"},
    {"ちゃ", "tya"}, {"ちゅ", "tyu"}, {"ちょ", "tyo"}, {"ぢゃ", "dya"},
    {"ぢゅ", "dyu"}, {"ぢょ", "dyo"}, {"にゃ", "nya"}, {"にゅ", "nyu"},
    {"にょ", "nyo"}, {"ひゃ", "hya"}, {"ひゅ", "hyu"}, {"ひょ", "hyo"},
    {"びゃ", "bya"}, {"びゅ", "byu"}, {"びょ", "byo"}, {"ぴゃ", "pya"},
    {"ぴゅ", "pyu"}, {"ぴょ", "pyo"}, {"みゃ", "mya"}, {"みゅ", "myu"},
    {"みょ", "myo"}, {"りゃ", "rya"}, {"りゅ", "ryu"}, {"りょ", "ryo"},
    // Other two-kana sounds.
    {"ふぁ", "fa"}, {"ふぃ", "fi"}, {"ふぇ", "fe"}, {"ふぉ", "fo"},
    {"ゔぁ", "va"}, {"ゔぃ", "vi"}, {"ゔぇ", "ve"}, {"ゔぉ", "vo"},
    {"てぃ", "thi"}, {"でぃ", "dhi"}, {"とぅ", "twu"}, {"どぅ", "dwu"},
    {"つぁ", "tsa"}, {"つぃ", "tsi"}, {"つぇ", "tse"}, {"つぉ", "tso"},
    {"いぇ", "ye"},
    // Plain kana.
    {"あ", "a"}, {"い", "i"}, {"う", "u"}, {"え", "e"}, {"お", "o"},
    {"か", "ka"}, {"き", "ki"}, {"く", "ku"}, {"け", "ke"}, {"こ", "ko"},
    {"さ", "sa"}, {"し", "si"}, {"す", "su"}, {"せ", "se"}, {"そ", "so"},
    {"た", "ta"}, {"ち", "ti"}, {"つ", "tu"}, {"て", "te"}, {"と", "to"},
    {"な", "na"}, {"に", "ni"}, {"ぬ", "nu"}, {"ね", "ne"}, {"の", "no"},
    {"は", "ha"}, {"ひ", "hi"}, {"ふ", "hu"}, {"へ", "he"}, {"ほ", "ho"},
    {"ま", "ma"}, {"み", "mi"}, {"む", "mu"}, {"め", "me"}, {"も", "mo"},
    {"や", "ya"}, {"ゆ", "yu"}, {"よ", "yo"},
    {"ら", "ra"}, {"り", "ri"}, {"る", "ru"}, {"れ", "re"}, {"ろ", "ro"},
    {"わ", "wa"}, {"ゐ", "wi"}, {"ゑ", "we"}, {"を", "wo"}, {"ん", "n"},
    // Voiced and half-voiced kana.
    {"が", "ga"}, {"ぎ", "gi"}, {"ぐ", "gu"}, {"げ", "ge"}, {"ご", "go"},
    {"ざ", "za"}, {"じ", "zi"}, {"ず", "zu"}, {"ぜ", "ze"}, {"ぞ", "zo"},
    {"だ", "da"}, {"ぢ", "di"}, {"づ", "du"}, {"で", "de"}, {"ど", "do"},
    {"ば", "ba"}, {"び", "bi"}, {"ぶ", "bu"}, {"べ", "be"}, {"ぼ", "bo"},
    {"ぱ", "pa"}, {"ぴ", "pi"}, {"ぷ", "pu"}, {"ぺ", "pe"}, {"ぽ", "po"},
    // Small kana.
    {"ぁ", "xa"}, {"ぃ", "xi"}, {"ぅ", "xu"}, {"ぇ", "xe"}, {"ぉ", "xo"},
    {"ゃ", "xya"}, {"ゅ", "xyu"}, {"ょ", "xyo"}, {"ゎ", "xwa"},
    {"ゕ", "xka"}, {"ゖ", "xke"},
    {"ー", "-"},
};
// clang-format on
static_assert(std::size(kReverseRows) == 138);

// Tries the rows in order, so きゃ yields "kya" before き alone could match. っ has no row, so a text
// starting with it gives null.
const KeyValue* match_reverse_row(std::string_view text) {
  for (const KeyValue& row : kReverseRows) {
    if (text.starts_with(row.key)) return &row;
  }
  return nullptr;
}

constexpr std::string_view kSmallTsu = "っ";

// Vowels are excluded because "aa" is simply ああ, and n because "nn" is itself a key for ん.
inline bool is_doubling_letter(char c) {
  if (c < 'a' || c > 'z') return false;
  return c != 'a' && c != 'e' && c != 'i' && c != 'o' && c != 'u' && c != 'n';
}

}  // namespace

// For example, "kitte" matches "ki" as き, then "tt" emits っ and uses up one t, and "te" gives て:
// きって.
std::string romaji_to_kana(std::string_view input) {
  const RomajiTable& table = romaji_table();
  std::string text = ascii_lower(input);
  std::string out;
  // No key yields more than three bytes per letter ("a" gives 3, "fa" gives 6), so this is enough
  // for the whole result.
  out.reserve(text.size() * 3);
  size_t i = 0;
  while (i < text.size()) {
    // Text that is already non-ASCII is copied one whole character at a time, so no UTF-8 sequence
    // is split.
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      size_t next = i;
      next_char(text, &next);
      out.append(text, i, next - i);
      i = next;
      continue;
    }
    // Keys are ASCII, so only the ASCII run starting here can match; a
    // window reaching into a multi-byte character never does.
    size_t run = 1;
    while (run < kLongestKey && i + run < text.size() &&
           static_cast<unsigned char>(text[i + run]) < 0x80) {
      ++run;
    }
    bool matched = false;
    // Longest window first, so "sha" is taken whole before any shorter key. n is unsigned, and the
    // loop ends when it reaches 0.
    for (size_t n = run; n >= 1 && !matched; --n) {
      if (n == 2 && text[i] == text[i + 1] && is_doubling_letter(text[i])) {
        // The second letter of the pair starts the next syllable.
        out.append(kSmallTsu);
        // Leaves the second letter for the next turn. With nothing after it, that letter is copied
        // as it is: "tt" gives っt.
        i += 1;
        matched = true;
        break;
      }
      if (const std::string_view* value =
              table.find(std::string_view(text).substr(i, n))) {
        out.append(*value);
        i += n;
        matched = true;
      }
    }
    if (!matched) {
      // Only this one letter is given up, and matching restarts at the next: "wu" has no key, so
      // it gives wう.
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

std::string kana_to_romaji(std::string_view input) {
  std::string text = fold_katakana_to_hiragana(input);
  std::string_view rest_all(text);
  std::string out;
  // A row turns at least three bytes of kana into at most three letters, so the result is no
  // longer than the folded text.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    std::string_view rest = rest_all.substr(i);
    // A final っ has no following sound to double, so it skips this branch and is copied unchanged
    // below, as is one followed by a character without a row.
    if (rest.starts_with(kSmallTsu) && rest.size() > kSmallTsu.size()) {
      if (const KeyValue* row =
              match_reverse_row(rest.substr(kSmallTsu.size()))) {
        // Emits just the first letter and steps over っ alone; the kana after it is matched again
        // next turn. って gives "t", then "te".
        out.push_back(row->value[0]);
        i += kSmallTsu.size();
        continue;
      }
    }
    if (const KeyValue* row = match_reverse_row(rest)) {
      out.append(row->value);
      i += row->key.size();
      continue;
    }
    // No row fits, as with kanji or punctuation, so one whole character is copied.
    size_t next = i;
    next_char(text, &next);
    out.append(text, i, next - i);
    i = next;
  }
  return out;
}

}  // namespace TavioIME
