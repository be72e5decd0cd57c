#ifndef TAVIOIME_TRAY_PROFILE_CHECK_H_
#define TAVIOIME_TRAY_PROFILE_CHECK_H_

// Whether the text service's language profile is the active keyboard
// profile, decided from what the two TSF profile objects answered. The
// Win32 side only asks them; this decides.

#include <array>
#include <cstdint>
#include <optional>

namespace TavioIME {

// A GUID in its binary layout (Data1, Data2, Data3, Data4).
struct ProfileGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};
  friend bool operator==(const ProfileGuid&, const ProfileGuid&) = default;
};

// {5D0C2E71-9A43-4B6E-8F12-3C7A9D4E1B60}
inline constexpr ProfileGuid kTextServiceClsid = {
    0x5D0C2E71,
    0x9A43,
    0x4B6E,
    {0x8F, 0x12, 0x3C, 0x7A, 0x9D, 0x4E, 0x1B, 0x60}};
// {A27E4C19-3B8D-4F05-9C61-7E2D5B8A0F34}
inline constexpr ProfileGuid kTextServiceProfile = {
    0xA27E4C19,
    0x3B8D,
    0x4F05,
    {0x9C, 0x61, 0x7E, 0x2D, 0x5B, 0x8A, 0x0F, 0x34}};
inline constexpr uint16_t kJapaneseLangId = 0x0411;

// ITfInputProcessorProfileMgr::GetActiveProfile for the keyboard category.
struct ProfileManagerAnswer {
  bool exists = false;          // the object could be created
  bool answered = false;        // the call succeeded
  bool inputProcessor = false;  // the profile is a text service's, not a layout
  ProfileGuid clsid;
  ProfileGuid profile;
};

enum class LanguageProfileResult {
  Failed,     // the call failed (no answer from this object)
  Active,     // S_OK with a language and profile
  NoneActive  // S_FALSE: no profile of the CLSID is active
};

// ITfInputProcessorProfiles::GetActiveLanguageProfile for our CLSID.
struct LanguageProfileAnswer {
  bool exists = false;
  LanguageProfileResult result = LanguageProfileResult::Failed;
  uint16_t langId = 0;
  ProfileGuid profile;
};

// true: ours is active; false: it is not; nothing: neither object answered.
[[nodiscard]] std::optional<bool> DecideProfileActive(
    const ProfileManagerAnswer& manager, const LanguageProfileAnswer& profiles);

// Asks the two profile objects (TSF in the Win32 build, fakes in tests).
class ProfileSource {
 public:
  virtual ~ProfileSource() = default;
  [[nodiscard]] virtual ProfileManagerAnswer AskManager() = 0;
  [[nodiscard]] virtual LanguageProfileAnswer AskProfiles() = 0;
};

// Runs the check against `source`; the manager is asked first and the
// profiles object only when the manager does not settle it.
[[nodiscard]] std::optional<bool> CheckProfileActive(ProfileSource& source);

}  // namespace TavioIME

#endif  // TAVIOIME_TRAY_PROFILE_CHECK_H_
