#ifndef TAVIOIME_TEXT_SERVICE_VIRTUAL_KEYS_H_
#define TAVIOIME_TEXT_SERVICE_VIRTUAL_KEYS_H_

#include <cstdint>

// Windows virtual-key codes and key-message bits, as plain numbers so that the
// key handling builds without the Windows headers. The values are the
// system's own.
namespace TavioIME::vk {

inline constexpr uint32_t kBack = 0x08;
inline constexpr uint32_t kTab = 0x09;
inline constexpr uint32_t kReturn = 0x0D;
inline constexpr uint32_t kShift = 0x10;
inline constexpr uint32_t kControl = 0x11;
inline constexpr uint32_t kMenu = 0x12;  // Alt
inline constexpr uint32_t kCapital = 0x14;
inline constexpr uint32_t kKana = 0x15;
inline constexpr uint32_t kImeOn = 0x16;
inline constexpr uint32_t kKanji = 0x19;
inline constexpr uint32_t kImeOff = 0x1A;
inline constexpr uint32_t kEscape = 0x1B;
inline constexpr uint32_t kConvert = 0x1C;
inline constexpr uint32_t kNonConvert = 0x1D;
inline constexpr uint32_t kSpace = 0x20;
inline constexpr uint32_t kPrior = 0x21;  // Page Up
inline constexpr uint32_t kNext = 0x22;   // Page Down
inline constexpr uint32_t kLeft = 0x25;
inline constexpr uint32_t kUp = 0x26;
inline constexpr uint32_t kRight = 0x27;
inline constexpr uint32_t kDown = 0x28;
inline constexpr uint32_t k0 = 0x30;
inline constexpr uint32_t k1 = 0x31;
inline constexpr uint32_t k5 = 0x35;
inline constexpr uint32_t k6 = 0x36;
inline constexpr uint32_t k9 = 0x39;
inline constexpr uint32_t kA = 0x41;
inline constexpr uint32_t kZ = 0x5A;
inline constexpr uint32_t kOem1 = 0xBA;     // ANSI ;:   JIS :*
inline constexpr uint32_t kOemPlus = 0xBB;  // ANSI =+   JIS ;+
inline constexpr uint32_t kOemComma = 0xBC;
inline constexpr uint32_t kOemMinus = 0xBD;
inline constexpr uint32_t kOemPeriod = 0xBE;
inline constexpr uint32_t kOem2 = 0xBF;       // /?
inline constexpr uint32_t kOem3 = 0xC0;       // ANSI `~   JIS @`
inline constexpr uint32_t kOem4 = 0xDB;       // [{
inline constexpr uint32_t kOem5 = 0xDC;       // \|
inline constexpr uint32_t kOem6 = 0xDD;       // ]}
inline constexpr uint32_t kOem7 = 0xDE;       // ANSI '"   JIS ^~
inline constexpr uint32_t kOem102 = 0xE2;     // JIS \_
inline constexpr uint32_t kOemAttn = 0xF0;    // JIS Caps Lock (英数)
inline constexpr uint32_t kOemFinish = 0xF1;  // JIS カタカナ
inline constexpr uint32_t kOemCopy = 0xF2;    // JIS ひらがな
inline constexpr uint32_t kOemAuto = 0xF3;    // JIS 半角/全角 (one state)
inline constexpr uint32_t kOemEnlw = 0xF4;    // JIS 半角/全角 (other state)

// Bits of a key message's lParam.
inline constexpr int kScanCodeShift = 16;  // bits 16-23
inline constexpr uint32_t kAltDownBit = 1u << 29;
inline constexpr uint32_t kRepeatBit = 1u << 30;

inline constexpr uint8_t ScanCodeOf(uint32_t lParam) {
  return static_cast<uint8_t>((lParam >> kScanCodeShift) & 0xFF);
}
inline constexpr bool IsRepeat(uint32_t lParam) {
  return (lParam & kRepeatBit) != 0;
}
inline constexpr bool IsLetter(uint32_t key) { return key >= kA && key <= kZ; }

}  // namespace TavioIME::vk

#endif  // TAVIOIME_TEXT_SERVICE_VIRTUAL_KEYS_H_
