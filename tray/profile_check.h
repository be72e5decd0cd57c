#ifndef TAVIOIME_TRAY_PROFILE_CHECK_H_
#define TAVIOIME_TRAY_PROFILE_CHECK_H_

// Whether the text service's language profile is the active keyboard
// profile, decided from what the two TSF profile objects answered. The
// Win32 side only asks them; this decides.

#include <array>
#include <cstdint>
#include <optional>

#include "protocol/text_service_identity.h"

namespace TavioIME {

using ProfileGuid = PortableGuid;
inline constexpr ProfileGuid kTextServiceClsid = kTextServiceClsidValue;
inline constexpr ProfileGuid kTextServiceProfile = kLanguageProfileGuidValue;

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
