/*
 * Checks the packing functions on plain values and the block functions on a local three-word array
 * used like a mapped view. Expected words and bytes are written as literals, so moving a bit,
 * reordering the words or changing the version makes a test fail.
 */
#include "client/settings_word.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TavioIME {
namespace {

TEST(SettingsWord, PacksEachFieldIntoItsBits) {
  struct Case {
    InputState state;
    uint32_t word;
  };
  const Case cases[] = {
      {InputState{0, 0, 0, 0, 0}, 0x00}, {InputState{1, 0, 0, 0, 0}, 0x01},
      {InputState{2, 0, 0, 0, 0}, 0x02}, {InputState{0, 1, 0, 0, 0}, 0x04},
      {InputState{0, 0, 1, 0, 0}, 0x08}, {InputState{0, 0, 0, 1, 0}, 0x10},
      {InputState{0, 0, 0, 0, 1}, 0x20}, {InputState{2, 1, 0, 0, 1}, 0x26},
      {InputState{2, 1, 1, 1, 1}, 0x3E},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackSettingsWord(c.state), c.word);
    // The way back holds because every case is in range: mode 0 to 2, the other fields 0 or 1.
    EXPECT_EQ(UnpackSettingsWord(c.word), c.state) << c.word;
  }
}

TEST(SettingsWord, ReadsDefensively) {
  // Mode bits 3 read as Hiragana with every other field intact.
  EXPECT_EQ(UnpackSettingsWord(0x3F), (InputState{0, 1, 1, 1, 1}));
  EXPECT_EQ(UnpackSettingsWord(0x03), (InputState{0, 0, 0, 0, 0}));
  // Bits 6-31 are not ours.
  EXPECT_EQ(UnpackSettingsWord(0xFFFFFFC5u), (InputState{1, 1, 0, 0, 0}));
  // Out-of-range fields stay in their own bits and never set bits 6-31.
  EXPECT_EQ(PackSettingsWord(InputState{4, 2, -1, 0, 0}), 0x08u);
  // Each -1 fills its own bits: 3 for the mode, then 4, 8, 16 and 32, which add up to 0x3F.
  EXPECT_EQ(PackSettingsWord(InputState{-1, -1, -1, -1, -1}), 0x3Fu);
}

TEST(SettingsWord, TogglesFlipBetweenZeroAndOne) {
  // The mode and punctuation style start nonzero, so a toggle that cleared them by mistake would
  // show.
  InputState state = InputState{2, 0, 1, 1, 0};
  ToggleUpperCase(&state);
  ToggleFullWidth(&state);
  ToggleKeyboardLayout(&state);
  EXPECT_EQ(state, (InputState{2, 1, 0, 1, 1}));
  ToggleUpperCase(&state);
  ToggleFullWidth(&state);
  ToggleKeyboardLayout(&state);
  EXPECT_EQ(state, (InputState{2, 0, 1, 1, 0}));
}

TEST(SettingsWords, NewBlockIsValidAndHoldsTheDefaultState) {
  // std::atomic_ref requires suitably aligned words, hence the alignas.
  alignas(4) uint32_t words[3] = {0, 0, 0};
  EXPECT_TRUE(SettingsWordsUninitialized(words));
  EXPECT_FALSE(SettingsWordsValid(words));
  // Garbage in the state word shows that initialising clears it rather than relying on zeroed
  // memory.
  words[kSettingsStateIndex] = 0xDEADBEEF;
  InitializeSettingsWords(words);
  EXPECT_FALSE(SettingsWordsUninitialized(words));
  unsigned char bytes[kSettingsBlockSize];
  std::memcpy(bytes, words, sizeof bytes);
  // The bytes are in little-endian order, lowest byte of each word first.
  const unsigned char expected[kSettingsBlockSize] = {
      0x31, 0x4F, 0x56, 0x54, 4, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
  EXPECT_TRUE(SettingsWordsValid(words));
  EXPECT_EQ(ReadSettingsWords(words), (InputState{}));

  StoreSettingsWord(words, (InputState{1, 1, 0, 1, 0}));
  EXPECT_EQ(words[kSettingsStateIndex], 0x15u);
  EXPECT_EQ(ReadSettingsWords(words), (InputState{1, 1, 0, 1, 0}));
}

TEST(SettingsWords, ForeignHeaderReadsAsZeros) {
  const uint32_t headers[][2] = {
      {kSettingsMagic, 3}, {kSettingsMagic, 5}, {0x54564F32, 4}, {0, 0}};
  for (const auto& header : headers) {
    // 0x3E unpacks to nonzero values in all five fields, so a read that skipped the header check
    // could not pass as the default state.
    alignas(4) uint32_t words[3] = {header[0], header[1], 0x3E};
    EXPECT_FALSE(SettingsWordsValid(words));
    EXPECT_EQ(ReadSettingsWords(words), (InputState{}));
  }
}

}  // namespace
}  // namespace TavioIME
