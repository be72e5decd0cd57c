#ifndef TAVIOIME_PROTOCOL_TEXT_SERVICE_IDENTITY_H_
#define TAVIOIME_PROTOCOL_TEXT_SERVICE_IDENTITY_H_

// Who the text service is to TSF: its class id and its language profile.
// The text service registers them and the tray asks TSF whether they are
// active, so they are spelled once, in a form portable code can compare.

#include <array>
#include <cstdint>

namespace TavioIME {

// A GUID in its binary layout (Data1, Data2, Data3, Data4).
struct PortableGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};
  friend bool operator==(const PortableGuid&, const PortableGuid&) = default;
};

// {5D0C2E71-9A43-4B6E-8F12-3C7A9D4E1B60}
inline constexpr PortableGuid kTextServiceClsidValue = {
    0x5D0C2E71,
    0x9A43,
    0x4B6E,
    {0x8F, 0x12, 0x3C, 0x7A, 0x9D, 0x4E, 0x1B, 0x60}};
// {A27E4C19-3B8D-4F05-9C61-7E2D5B8A0F34}
inline constexpr PortableGuid kLanguageProfileGuidValue = {
    0xA27E4C19,
    0x3B8D,
    0x4F05,
    {0x9C, 0x61, 0x7E, 0x2D, 0x5B, 0x8A, 0x0F, 0x34}};
inline constexpr uint16_t kJapaneseLangId = 0x0411;

}  // namespace TavioIME

#endif  // TAVIOIME_PROTOCOL_TEXT_SERVICE_IDENTITY_H_
