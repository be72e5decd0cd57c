/*
 * Packs the five input settings into one 32-bit word and publishes it in a shared block behind a
 * magic and version header. A creator fills the block with InitializeSettingsWords; later changes
 * go through StoreSettingsWord, which replaces the state word alone. Since all five settings
 * travel in one word, ReadSettingsWords gets one whole stored state, never a mix of two. To change
 * a setting, a caller reads the state, toggles its copy and stores it back.
 */
#include "client/settings_word.h"

#include <atomic>

namespace TavioIME {
namespace {

// The words live in memory shared with other processes; std::atomic_ref
// gives interlocked exchanges and plain aligned loads on them. Loads never
// write, so a read-only view is safe.
uint32_t Load(const uint32_t* words, size_t index) {
  // The cast is there because atomic_ref<uint32_t> takes a non-const reference. Relaxed order is
  // enough here since the callers put FullFence on both sides of their loads.
  return std::atomic_ref<uint32_t>(const_cast<uint32_t*>(words)[index])
      .load(std::memory_order_relaxed);
}

void Exchange(uint32_t* words, size_t index, uint32_t value) {
  std::atomic_ref<uint32_t>(words[index])
      .exchange(value, std::memory_order_seq_cst);
}

void FullFence() { std::atomic_thread_fence(std::memory_order_seq_cst); }

bool HeaderMatches(uint32_t magic, uint32_t version) {
  return magic == kSettingsMagic && version == kSettingsVersion;
}

// Any nonzero value becomes 0, so an out-of-range 2 is brought back into 0/1 as well.
int32_t Flip(int32_t value) { return value != 0 ? 0 : 1; }

}  // namespace

uint32_t PackSettingsWord(const InputState& state) {
  // The cast to unsigned comes before the mask, so a negative field has defined bits: -1 & 1 gives
  // 1.
  return (static_cast<uint32_t>(state.inputMode) & 3u) |
         (static_cast<uint32_t>(state.fullWidth) & 1u) << 2 |
         (static_cast<uint32_t>(state.keyboardLayout) & 1u) << 3 |
         (static_cast<uint32_t>(state.punctuationStyle) & 1u) << 4 |
         (static_cast<uint32_t>(state.upperCase) & 1u) << 5;
}

InputState UnpackSettingsWord(uint32_t word) {
  InputState state;
  const uint32_t mode = word & 3u;
  state.inputMode = mode <= 2 ? static_cast<int32_t>(mode) : 0;
  // The shift binds tighter than the mask: for 0x26, 0x26 >> 2 is 9, and 9 & 1 gives 1.
  state.fullWidth = static_cast<int32_t>(word >> 2 & 1u);
  state.keyboardLayout = static_cast<int32_t>(word >> 3 & 1u);
  state.punctuationStyle = static_cast<int32_t>(word >> 4 & 1u);
  state.upperCase = static_cast<int32_t>(word >> 5 & 1u);
  return state;
}

void ToggleUpperCase(InputState* state) {
  state->upperCase = Flip(state->upperCase);
}

void ToggleFullWidth(InputState* state) {
  state->fullWidth = Flip(state->fullWidth);
}

void ToggleKeyboardLayout(InputState* state) {
  state->keyboardLayout = Flip(state->keyboardLayout);
}

void InitializeSettingsWords(uint32_t* words) {
  Exchange(words, kSettingsStateIndex, 0);
  Exchange(words, kSettingsVersionIndex, kSettingsVersion);
  Exchange(words, kSettingsMagicIndex, kSettingsMagic);
}

bool SettingsWordsUninitialized(const uint32_t* words) {
  FullFence();
  const uint32_t magic = Load(words, kSettingsMagicIndex);
  const uint32_t version = Load(words, kSettingsVersionIndex);
  FullFence();
  // While a creator is between its version and magic stores, this is false and SettingsWordsValid
  // is false too.
  return magic == 0 && version == 0;
}

bool SettingsWordsValid(const uint32_t* words) {
  FullFence();
  const uint32_t magic = Load(words, kSettingsMagicIndex);
  const uint32_t version = Load(words, kSettingsVersionIndex);
  FullFence();
  return HeaderMatches(magic, version);
}

InputState ReadSettingsWords(const uint32_t* words) {
  if (!SettingsWordsValid(words)) return InputState{};
  FullFence();
  const uint32_t magic = Load(words, kSettingsMagicIndex);
  const uint32_t version = Load(words, kSettingsVersionIndex);
  const uint32_t word = Load(words, kSettingsStateIndex);
  FullFence();
  // Tests the header loaded together with the state word, so a header that changed after the first
  // check still yields the defaults.
  if (!HeaderMatches(magic, version)) return InputState{};
  return UnpackSettingsWord(word);
}

void StoreSettingsWord(uint32_t* words, const InputState& state) {
  Exchange(words, kSettingsStateIndex, PackSettingsWord(state));
}

}  // namespace TavioIME
