#ifndef TAVIOIME_TEXT_SERVICE_TSF_GUIDS_WIN_H_
#define TAVIOIME_TEXT_SERVICE_TSF_GUIDS_WIN_H_

// The identities of the text service and the published TSF category GUIDs
// that the mingw-w64 headers and import libraries do not define.

#include <windows.h>

#include "protocol/text_service_identity.h"

namespace TavioIME {

[[nodiscard]] constexpr GUID ToGuid(const PortableGuid& g) {
  return GUID{g.data1,
              g.data2,
              g.data3,
              {g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
               g.data4[5], g.data4[6], g.data4[7]}};
}

inline constexpr GUID kTextServiceClsid = ToGuid(kTextServiceClsidValue);
inline constexpr GUID kLanguageProfileGuid = ToGuid(kLanguageProfileGuidValue);
inline constexpr LANGID kLanguageId = kJapaneseLangId;

inline constexpr wchar_t kTextServiceName[] = L"TavioIME Pro Text Service";
inline constexpr wchar_t kProfileName[] = L"TavioIME Pro Japanese Input";

// GUID_TFCAT_TIPCAP_SECUREMODE {49D2F9CE-1F5E-11D7-A6D3-00065B84435C}
inline constexpr GUID kCategoryTipCapSecureMode = {
    0x49D2F9CE,
    0x1F5E,
    0x11D7,
    {0xA6, 0xD3, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
// GUID_TFCAT_TIPCAP_UIELEMENTENABLED {49D2F9CF-1F5E-11D7-A6D3-00065B84435C}
inline constexpr GUID kCategoryTipCapUiElementEnabled = {
    0x49D2F9CF,
    0x1F5E,
    0x11D7,
    {0xA6, 0xD3, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
// GUID_TFCAT_TIP_KEYBOARD {34745C63-B2F0-4784-8B67-5E12C8701A31} (also in
// the import library; kept here so the registration table is in one place).
inline constexpr GUID kCategoryTipKeyboard = {
    0x34745C63,
    0xB2F0,
    0x4784,
    {0x8B, 0x67, 0x5E, 0x12, 0xC8, 0x70, 0x1A, 0x31}};

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_TSF_GUIDS_WIN_H_
