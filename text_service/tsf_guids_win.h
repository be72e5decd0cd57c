#ifndef TAVIOIME_TEXT_SERVICE_TSF_GUIDS_WIN_H_
#define TAVIOIME_TEXT_SERVICE_TSF_GUIDS_WIN_H_

// The identities of the text service and the published TSF category GUIDs
// that the mingw-w64 headers and import libraries do not define.

#include <windows.h>

namespace TavioIME {

// {5D0C2E71-9A43-4B6E-8F12-3C7A9D4E1B60}
inline constexpr GUID kTextServiceClsid = {
    0x5D0C2E71,
    0x9A43,
    0x4B6E,
    {0x8F, 0x12, 0x3C, 0x7A, 0x9D, 0x4E, 0x1B, 0x60}};
// {A27E4C19-3B8D-4F05-9C61-7E2D5B8A0F34}
inline constexpr GUID kLanguageProfileGuid = {
    0xA27E4C19,
    0x3B8D,
    0x4F05,
    {0x9C, 0x61, 0x7E, 0x2D, 0x5B, 0x8A, 0x0F, 0x34}};
inline constexpr LANGID kLanguageId = 0x0411;  // Japanese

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
