#ifndef TAVIOIME_TRAY_PROFILE_SOURCE_WIN_H_
#define TAVIOIME_TRAY_PROFILE_SOURCE_WIN_H_

#include <windows.h>

#include <memory>

#include "tray/profile_check.h"

namespace TavioIME {

// The TSF input processor profile manager and profiles objects, asked on
// the thread that created them (a single-threaded apartment). Either may
// be missing; a source without both objects answers nothing.
class TsfProfileSource final : public ProfileSource {
 public:
  TsfProfileSource();
  ~TsfProfileSource() override;
  TsfProfileSource(const TsfProfileSource&) = delete;
  TsfProfileSource& operator=(const TsfProfileSource&) = delete;

  // True when at least one of the two objects could be created.
  [[nodiscard]] bool HasObjects() const;

  ProfileManagerAnswer AskManager() override;
  LanguageProfileAnswer AskProfiles() override;

 private:
  struct Objects;
  std::unique_ptr<Objects> objects_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TRAY_PROFILE_SOURCE_WIN_H_
