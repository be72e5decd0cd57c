#ifndef TAVIOIME_CLIENT_SETTINGS_WORD_H_
#define TAVIOIME_CLIENT_SETTINGS_WORD_H_

// The shared settings block: three aligned 32-bit words (magic, version,
// packed InputState) that every text service and the tray host in a session
// map. These functions work on the words of a mapped view and are safe
// against concurrent readers and writers in other processes: stores are
// single atomic exchanges, loads sit between full fences.

#include <cstddef>
#include <cstdint>

#include "protocol/input_state.h"

namespace TavioIME {

inline constexpr uint32_t kSettingsMagic = 0x54564F31;  // bytes 31 4F 56 54
inline constexpr uint32_t kSettingsVersion = 4;
inline constexpr size_t kSettingsBlockSize = 12;  // bytes
inline constexpr size_t kSettingsMagicIndex = 0;
inline constexpr size_t kSettingsVersionIndex = 1;
inline constexpr size_t kSettingsStateIndex = 2;

// Bits 0-1 inputMode, 2 fullWidth, 3 keyboardLayout, 4 punctuationStyle,
// 5 upperCase, 6-31 zero. Each field is masked to its bits so that an
// out-of-range value can never spill into a neighbouring field.
[[nodiscard]] uint32_t PackSettingsWord(const InputState& state);

// Bits 6-31 are ignored; an inputMode of 3 reads as Hiragana.
[[nodiscard]] InputState UnpackSettingsWord(uint32_t word);

// Flip a 0/1 field of a copy (the caller writes it back).
void ToggleUpperCase(InputState* state);
void ToggleFullWidth(InputState* state);
void ToggleKeyboardLayout(InputState* state);

// `words` points at the three aligned words of a mapped block.

// Initialises a block this process has just created: state 0, version,
// magic last, so no reader ever sees a valid header over an unset state.
void InitializeSettingsWords(uint32_t* words);

// Magic and version are both still zero: a block whose creator has not
// stored the header yet (or never will).
[[nodiscard]] bool SettingsWordsUninitialized(const uint32_t* words);

// Magic and version are this system's (after a full fence).
[[nodiscard]] bool SettingsWordsValid(const uint32_t* words);

// The state, or all zeros when the header is not this system's.
[[nodiscard]] InputState ReadSettingsWords(const uint32_t* words);

// Replaces the state word with one atomic exchange (the header is not
// checked here).
void StoreSettingsWord(uint32_t* words, const InputState& state);

}  // namespace TavioIME

#endif  // TAVIOIME_CLIENT_SETTINGS_WORD_H_
