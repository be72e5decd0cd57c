/*
 * Checks the profile decision without TSF. A table feeds pairs of ready-made answers to
 * DecideProfileActive and compares the three possible results: true, false and empty. A counting
 * fake then runs CheckProfileActive to show when the second object is asked.
 */
#include "tray/profile_check.h"

#include <gtest/gtest.h>

#include <optional>

namespace TavioIME {
namespace {

// Stands for any identifier that is not ours, as a CLSID or as a profile.
constexpr ProfileGuid kOther = {
    0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

// Sets exists to true in every answer it builds, so an object that could not be created is written
// as a default value, as in kNoManager.
ProfileManagerAnswer Manager(bool answered, bool tip, ProfileGuid clsid,
                             ProfileGuid profile) {
  return ProfileManagerAnswer{true, answered, tip, clsid, profile};
}
const ProfileManagerAnswer kNoManager{};
// The object exists but its call failed, which must count as no answer and not as false.
const ProfileManagerAnswer kManagerNotImplemented =
    Manager(false, false, {}, {});
const ProfileManagerAnswer kManagerOurs =
    Manager(true, true, kTextServiceClsid, kTextServiceProfile);

LanguageProfileAnswer Profiles(LanguageProfileResult result, uint16_t lang,
                               ProfileGuid profile) {
  return LanguageProfileAnswer{true, result, lang, profile};
}
const LanguageProfileAnswer kNoProfiles{};

TEST(ProfileCheckTest, DecidesFromBothAnswers) {
  struct Case {
    const char* name;
    ProfileManagerAnswer manager;
    LanguageProfileAnswer profiles;
    std::optional<bool> expected;
  };
  // Each row isolates one rule. The keyboard layout row carries both of our identifiers, so only
  // the inputProcessor flag can make it false. The row where the profiles call fails shows the
  // manager's false surviving, while the one with our profile active shows it being overridden.
  const Case cases[] = {
      {"manager: ours", kManagerOurs, kNoProfiles, true},
      {"manager: ours, profiles disagree", kManagerOurs,
       Profiles(LanguageProfileResult::NoneActive, 0, {}), true},
      {"manager: a keyboard layout, no profiles",
       Manager(true, false, kTextServiceClsid, kTextServiceProfile),
       kNoProfiles, false},
      {"manager: another text service, no profiles",
       Manager(true, true, kOther, kTextServiceProfile), kNoProfiles, false},
      {"manager: our CLSID, other profile; profiles fail",
       Manager(true, true, kTextServiceClsid, kOther),
       Profiles(LanguageProfileResult::Failed, 0, {}), false},
      {"manager: another; profiles: ours", Manager(true, true, kOther, kOther),
       Profiles(LanguageProfileResult::Active, kJapaneseLangId,
                kTextServiceProfile),
       true},
      {"manager not implemented; profiles: ours", kManagerNotImplemented,
       Profiles(LanguageProfileResult::Active, kJapaneseLangId,
                kTextServiceProfile),
       true},
      {"profiles: ours under another language", kManagerNotImplemented,
       Profiles(LanguageProfileResult::Active, 0x0409, kTextServiceProfile),
       false},
      {"profiles: another profile", kNoManager,
       Profiles(LanguageProfileResult::Active, kJapaneseLangId, kOther), false},
      {"profiles: none active", kNoManager,
       Profiles(LanguageProfileResult::NoneActive, 0, {}), false},
      {"profiles fail, no manager answer", kManagerNotImplemented,
       Profiles(LanguageProfileResult::Failed, 0, {}), std::nullopt},
      {"no objects at all", kNoManager, kNoProfiles, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideProfileActive(c.manager, c.profiles), c.expected) << c.name;
  }
}

// Returns whatever answers the test has put in its fields and counts the calls, so a test can tell
// a skipped question from one whose answer was ignored.
class CountingSource final : public ProfileSource {
 public:
  ProfileManagerAnswer AskManager() override {
    ++managerCalls;
    return manager;
  }
  LanguageProfileAnswer AskProfiles() override {
    ++profilesCalls;
    return profiles;
  }
  ProfileManagerAnswer manager;
  LanguageProfileAnswer profiles;
  int managerCalls = 0;
  int profilesCalls = 0;
};

TEST(ProfileCheckTest, ProfilesAreAskedOnlyWhenTheManagerDoesNotSettleIt) {
  CountingSource source;
  source.manager = kManagerOurs;
  EXPECT_EQ(CheckProfileActive(source), true);
  EXPECT_EQ(source.profilesCalls, 0);

  // The same source is used again and its counters are not reset. The count was 0 after the first
  // check, so the 1 below comes from this check alone.
  source.manager = kManagerNotImplemented;
  source.profiles = Profiles(LanguageProfileResult::NoneActive, 0, {});
  EXPECT_EQ(CheckProfileActive(source), false);
  EXPECT_EQ(source.profilesCalls, 1);
}

}  // namespace
}  // namespace TavioIME
