#ifndef TAVIOIME_TEXT_SERVICE_MAP_STRING_H_
#define TAVIOIME_TEXT_SERVICE_MAP_STRING_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace TavioIME {

// The national-language mapping flags the text service uses (the system's
// values).
inline constexpr uint32_t kLcmapKatakana = 0x00200000;
inline constexpr uint32_t kLcmapHalfWidth = 0x00400000;
inline constexpr uint32_t kLcmapFullWidth = 0x00800000;

// Kana and width mapping of UTF-16 text under the ja-JP locale. On Windows
// this is the system's string mapping; elsewhere a portable equivalent.
class StringMapper {
 public:
  virtual ~StringMapper() = default;
  // Returns `text` mapped with `flags`; empty text or flags 0 give the text
  // unchanged, and so does any failure of the mapping. Output length may
  // differ from input length (half-width voiced kana take two units).
  [[nodiscard]] virtual std::u16string MapString(std::u16string_view text,
                                                 uint32_t flags) const = 0;
};

// Portable mapping for the four flag combinations the text service uses:
// katakana + full width, katakana + half width, full width, half width.
// Other flag bits are ignored. It reproduces the ja-JP results of the system
// mapping for ASCII, the ideographic space and Japanese punctuation,
// hiragana, katakana and half-width katakana (voiced marks are split when
// narrowing and recombined when widening).
class PortableStringMapper final : public StringMapper {
 public:
  [[nodiscard]] std::u16string MapString(std::u16string_view text,
                                         uint32_t flags) const override;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_MAP_STRING_H_
