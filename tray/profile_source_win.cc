/*
 * Puts the profile questions to TSF and translates the replies into the portable answer types. The
 * constructor tries to create both COM objects, the two Ask methods each query one of them, and
 * the destructor releases them. A missing object or failed call is reported in the answer's
 * fields, never as an error, so the deciding code can weigh it.
 */
#include "tray/profile_source_win.h"

#include <msctf.h>

#include <cstring>

namespace TavioIME {
namespace {

// {33C53A50-F456-4884-B049-85FD643ECFED}
constexpr GUID kInputProcessorProfilesClsid = {
    0x33C53A50,
    0xF456,
    0x4884,
    {0xB0, 0x49, 0x85, 0xFD, 0x64, 0x3E, 0xCF, 0xED}};
// {34745C63-B2F0-4784-8B67-5E12C8701A31}
constexpr GUID kKeyboardCategory = {
    0x34745C63,
    0xB2F0,
    0x4784,
    {0x8B, 0x67, 0x5E, 0x12, 0xC8, 0x70, 0x1A, 0x31}};

// Copies field by field, with the last eight bytes as a block, so neither type has to share the
// other's memory layout.
ProfileGuid FromGuid(const GUID& guid) {
  ProfileGuid out;
  out.data1 = guid.Data1;
  out.data2 = guid.Data2;
  out.data3 = guid.Data3;
  std::memcpy(out.data4.data(), guid.Data4, 8);
  return out;
}

GUID ToGuid(const ProfileGuid& guid) {
  GUID out{};
  out.Data1 = guid.data1;
  out.Data2 = guid.data2;
  out.Data3 = guid.data3;
  std::memcpy(out.Data4, guid.data4.data(), 8);
  return out;
}

}  // namespace

// Each non-null pointer owns one COM reference. Null means the object could not be created.
struct TsfProfileSource::Objects {
  ITfInputProcessorProfileMgr* manager = nullptr;
  ITfInputProcessorProfiles* profiles = nullptr;
};

// COM must already be initialized on this thread. Both interfaces are requested separately from
// the same class, so one can be missing while the other works. The results need no check because
// CoCreateInstance leaves the pointer null on failure.
TsfProfileSource::TsfProfileSource() : objects_(std::make_unique<Objects>()) {
  CoCreateInstance(kInputProcessorProfilesClsid, nullptr, CLSCTX_INPROC_SERVER,
                   __uuidof(ITfInputProcessorProfileMgr),
                   reinterpret_cast<void**>(&objects_->manager));
  CoCreateInstance(kInputProcessorProfilesClsid, nullptr, CLSCTX_INPROC_SERVER,
                   __uuidof(ITfInputProcessorProfiles),
                   reinterpret_cast<void**>(&objects_->profiles));
}

// The references must be released while COM is still initialized on the thread.
TsfProfileSource::~TsfProfileSource() {
  if (objects_->manager != nullptr) objects_->manager->Release();
  if (objects_->profiles != nullptr) objects_->profiles->Release();
}

bool TsfProfileSource::HasObjects() const {
  return objects_->manager != nullptr || objects_->profiles != nullptr;
}

ProfileManagerAnswer TsfProfileSource::AskManager() {
  ProfileManagerAnswer answer;
  if (objects_->manager == nullptr) return answer;
  answer.exists = true;
  TF_INPUTPROCESSORPROFILE profile{};
  if (FAILED(
          objects_->manager->GetActiveProfile(kKeyboardCategory, &profile))) {
    // Here exists is true and answered still false, which sets a failed call apart from a missing
    // object.
    return answer;
  }
  answer.answered = true;
  answer.inputProcessor =
      profile.dwProfileType == TF_PROFILETYPE_INPUTPROCESSOR;
  answer.clsid = FromGuid(profile.clsid);
  answer.profile = FromGuid(profile.guidProfile);
  return answer;
}

LanguageProfileAnswer TsfProfileSource::AskProfiles() {
  LanguageProfileAnswer answer;
  if (objects_->profiles == nullptr) return answer;
  answer.exists = true;
  const GUID clsid = ToGuid(kTextServiceClsid);
  LANGID language = 0;
  GUID profile{};
  const HRESULT result =
      objects_->profiles->GetActiveLanguageProfile(clsid, &language, &profile);
  // S_FALSE is also a success code, so SUCCEEDED would mistake "none active" for an active
  // profile. The exact comparison keeps the two apart.
  if (result == S_OK) {
    answer.result = LanguageProfileResult::Active;
    answer.langId = language;
    answer.profile = FromGuid(profile);
  } else if (result == S_FALSE) {
    answer.result = LanguageProfileResult::NoneActive;
  } else {
    answer.result = LanguageProfileResult::Failed;
  }
  return answer;
}

}  // namespace TavioIME
