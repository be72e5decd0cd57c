/*
 * Turns the answers of two profile objects into one verdict. A match from the manager settles it
 * as true, while a mismatch is only a provisional false that a definite answer from the profiles
 * object replaces.
 */
#include "tray/profile_check.h"

namespace TavioIME {
namespace {

// A keyboard layout never counts, even if both identifiers match.
bool ManagerSaysOurs(const ProfileManagerAnswer& manager) {
  return manager.inputProcessor && manager.clsid == kTextServiceClsid &&
         manager.profile == kTextServiceProfile;
}

}  // namespace

std::optional<bool> DecideProfileActive(const ProfileManagerAnswer& manager,
                                        const LanguageProfileAnswer& profiles) {
  std::optional<bool> remembered;
  if (manager.exists && manager.answered) {
    if (ManagerSaysOurs(manager)) return true;
    remembered = false;
  }
  if (profiles.exists) {
    switch (profiles.result) {
      case LanguageProfileResult::Active:
        return profiles.langId == kJapaneseLangId &&
               profiles.profile == kTextServiceProfile;
      case LanguageProfileResult::NoneActive:
        return false;
      // A failed call decides nothing: an earlier false from the manager stands, and without one
      // the result is empty.
      case LanguageProfileResult::Failed:
        break;
    }
  }
  return remembered;
}

std::optional<bool> CheckProfileActive(ProfileSource& source) {
  const ProfileManagerAnswer manager = source.AskManager();
  if (manager.exists && manager.answered && ManagerSaysOurs(manager)) {
    return true;
  }
  return DecideProfileActive(manager, source.AskProfiles());
}

}  // namespace TavioIME
