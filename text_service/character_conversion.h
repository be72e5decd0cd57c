#ifndef TAVIOIME_TEXT_SERVICE_CHARACTER_CONVERSION_H_
#define TAVIOIME_TEXT_SERVICE_CHARACTER_CONVERSION_H_

// The text service's own conversions, made without asking the conversion
// service: romaji to kana for the composition (with the service's romaji
// module, linked in, so both sides agree), keys to characters on JIS and ANSI
// keyboards, and the kana/width transform of the input mode.
//
// The romaji buffer is a narrow string of ASCII bytes (lower-case letters,
// upper-case letters typed with Shift, '-'). Every text shown or committed
// is UTF-16.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/input_state.h"
#include "text_service/map_string.h"

namespace TavioIME {

// A buffer whose first byte is 'q' or 'v': typed as is, never converted.
[[nodiscard]] bool IsCommandReading(std::string_view buffer);

// One of "vemoji", "vmoji", "vkao", "vkaomoji", "vkigou", "vcode".
[[nodiscard]] bool IsSpecialCommand(std::string_view buffer);

// The buffer as kana by the conversion service's own romaji rules, so the
// composition shows exactly the reading the candidates are for. Partial
// conversion is allowed: bytes that do not form a syllable stay as ASCII
// ("kanj" -> "かんj"), and so do upper-case letters (typed with Shift). A
// command reading is returned widened byte for byte.
[[nodiscard]] std::u16string RomajiToKana(std::string_view buffer);

// RomajiToKana, except that the buffer comes back unconverted (widened) when
// any Latin letter would remain: such input is not romaji and is committed as
// typed.
[[nodiscard]] std::u16string KanaOrRaw(std::string_view buffer);

// Kana/width transform of the input mode. With `isReading`, Katakana mode
// maps to katakana (full or half width), Hiragana mode leaves the text and
// Alphanumeric mode applies the width step; without it, only the width step
// (full width when `state.fullWidth` is 1, half width otherwise).
[[nodiscard]] std::u16string ApplyModeTransform(std::u16string_view text,
                                                bool isReading,
                                                const InputState& state,
                                                const StringMapper& mapper);

// The ASCII character a key types on the layout, or nothing. `scanCode` 0
// means the key message carried none; a non-zero scan code is looked up
// first and its entry decides.
[[nodiscard]] std::optional<char> MapKey(bool layoutIsAnsi, uint32_t vk,
                                         bool shifted, uint8_t scanCode);

// The Japanese form of an ASCII punctuation character ("," -> "、"), or empty
// when it has none.
[[nodiscard]] std::u16string_view JapanesePunctuation(char ascii);

// Virtual keys 0x30-0x39, 0xBA-0xC0, 0xDB-0xDE and 0xE2.
[[nodiscard]] bool IsSymbolKey(uint32_t vk);

// What a symbol key, a letter or Space types in `state`: the layout's
// character, then the punctuation style and the width step. `shiftHeld` is
// whether Shift is down; `layoutIsAnsi` selects the key tables. Empty when the
// key types nothing.
[[nodiscard]] std::u16string CharacterForKey(uint32_t vk, uint32_t lParam,
                                             const InputState& state,
                                             bool shiftHeld, bool layoutIsAnsi,
                                             const StringMapper& mapper);

// What the composition shows for `buffer`: RomajiToKana, then the mode
// transform (a command reading gets the width step only).
[[nodiscard]] std::u16string DisplayText(std::string_view buffer,
                                         const InputState& state,
                                         const StringMapper& mapper);

// What a commit of the buffer itself inserts: KanaOrRaw, then the mode
// transform as in DisplayText.
[[nodiscard]] std::u16string CommitText(std::string_view buffer,
                                        const InputState& state,
                                        const StringMapper& mapper);

// A candidate without its display label: when it begins with '[' and
// contains ']', everything through the first ']' and the spaces after it is
// dropped ("[人名] 山田" -> "山田").
[[nodiscard]] std::u16string CandidateText(std::u16string_view candidate);

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_CHARACTER_CONVERSION_H_
