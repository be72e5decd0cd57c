#ifndef TAVIOIME_SERVICE_ROMAJI_ROMAJI_H_
#define TAVIOIME_SERVICE_ROMAJI_ROMAJI_H_

// Romaji <-> kana conversion. Both directions are pure functions of their
// UTF-8 input: they never fail, keep no state between calls, are safe to call
// from any number of threads at once, and carry every character they cannot
// convert over to the output unchanged. The conversion tables are built once
// per process on first use and are read-only afterwards.

#include <string>
#include <string_view>

namespace TavioIME {

// Romaji to hiragana. ASCII capitals are folded to lower case first (so "KA"
// gives "か"), non-ASCII characters are copied as they are (full-width
// letters included), and letters that form no syllable stay Latin ("k" gives
// "k", "tchi" gives "tち"). A doubled consonant other than n gives "っ"
// ("kka" gives "っか"); "nn" and a lone "n" not followed by a vowel or y give
// "ん".
[[nodiscard]] std::string romaji_to_kana(std::string_view text);

// Hiragana or katakana to romaji in a Kunrei-like spelling ("し" gives "si",
// "ちゃ" gives "tya", "じゃ" gives "ja"); "っ" doubles the first letter of the
// next syllable ("っき" gives "kki") and is copied when nothing convertible
// follows it. ASCII and other characters are copied unchanged (no case fold).
[[nodiscard]] std::string kana_to_romaji(std::string_view text);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_ROMAJI_ROMAJI_H_
