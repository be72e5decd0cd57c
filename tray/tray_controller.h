#ifndef TAVIOIME_TRAY_TRAY_CONTROLLER_H_
#define TAVIOIME_TRAY_TRAY_CONTROLLER_H_

// The tray host's behaviour between its platform parts: the shared block,
// the service client, the status display, the icon and the profile check,
// each behind a small port. The Win32 host owns the ports and forwards its
// messages here; tests drive it with fakes.

#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/input_state.h"
#include "tray/profile_check.h"
#include "tray/tray_model.h"

namespace TavioIME {

// The shared settings block (SettingsBlock in the Win32 build).
class SettingsPort {
 public:
  virtual ~SettingsPort() = default;
  [[nodiscard]] virtual bool Open(bool writable) = 0;
  virtual void Close() = 0;
  [[nodiscard]] virtual bool IsValid() const = 0;
  [[nodiscard]] virtual InputState Read() const = 0;
  [[nodiscard]] virtual bool Write(const InputState& state) = 0;
};

// The service client's Settings request.
class SettingsSenderPort {
 public:
  virtual ~SettingsSenderPort() = default;
  [[nodiscard]] virtual bool IsRunning() const = 0;
  virtual bool EnqueueSettings(const InputState& state) = 0;
};

// The status display, the notification icon and the windows the menu
// opens.
class TrayShellPort {
 public:
  virtual ~TrayShellPort() = default;
  virtual void ShowStatus(std::u16string_view text) = 0;
  virtual void HideStatus() = 0;
  // Redraws the icon for `input_mode` (and replaces it when shown).
  virtual void ReloadIcon(int32_t input_mode) = 0;
  [[nodiscard]] virtual bool IconShown() const = 0;
  virtual void AddIcon() = 0;
  virtual void OpenWordRegistration() = 0;
  virtual void OpenAbout() = 0;
  virtual void RunUpdateCommand() = 0;
};

class TrayController {
 public:
  // The ports must outlive the controller; `profiles` may be null (the TSF
  // objects could not be created).
  TrayController(SettingsPort& settings, SettingsSenderPort& sender,
                 TrayShellPort& shell, ProfileSource* profiles);

  // Start-up: opens the block for writing and takes its state (all zeros
  // when it cannot be opened), runs the profile check once.
  void Start();
  // After the client started: pushes the current state once.
  void SendInitialSettings();

  void OnCommand(int32_t command);
  void OnIconToggle();    // left click or select on the icon
  void OnFollowTimer();   // timer 1, 75 ms
  void OnProfileTimer();  // timer 2, 250 ms

  [[nodiscard]] const InputState& state() const { return state_; }
  [[nodiscard]] bool profileActive() const { return profile_active_; }

 private:
  void Perform(const CommandEffect& effect);
  void Apply(const InputState& state);

  SettingsPort& settings_;
  SettingsSenderPort& sender_;
  TrayShellPort& shell_;
  ProfileSource* profiles_;
  InputState state_;
  bool profile_active_ = true;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TRAY_TRAY_CONTROLLER_H_
