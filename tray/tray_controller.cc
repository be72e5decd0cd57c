/*
 * Keeps the tray's input state in step with the shared block, the service client, the icon and the
 * status display. Menu commands and icon clicks become effects that Perform carries out; a state
 * change is written to the block, then sent, then shown. The follow timer goes the other way and
 * takes over changes found in the block, without writing or sending. Start must come before
 * SendInitialSettings, which sends the state it read.
 */
#include "tray/tray_controller.h"

namespace TavioIME {

TrayController::TrayController(SettingsPort& settings,
                               SettingsSenderPort& sender, TrayShellPort& shell,
                               ProfileSource* profiles)
    : settings_(settings),
      sender_(sender),
      shell_(shell),
      profiles_(profiles) {}

void TrayController::Start() {
  if (settings_.Open(true)) state_ = settings_.Read();
  if (profiles_ != nullptr) {
    if (const std::optional<bool> active = CheckProfileActive(*profiles_)) {
      profile_active_ = *active;
    }
  }
}

void TrayController::SendInitialSettings() {
  if (sender_.IsRunning()) sender_.EnqueueSettings(state_);
}

void TrayController::OnCommand(int32_t command) {
  Perform(RunTrayCommand(command, state_));
}

void TrayController::OnIconToggle() { Perform(ToggleInputMode(state_)); }

void TrayController::Perform(const CommandEffect& effect) {
  switch (effect.action) {
    case CommandAction::Apply:
      // Set before the write, so the tray keeps the new state even when Apply gives up.
      state_ = effect.state;
      if (effect.reloadIcon) shell_.ReloadIcon(state_.inputMode);
      Apply(state_);
      break;
    case CommandAction::OpenWordRegistration:
      shell_.OpenWordRegistration();
      break;
    case CommandAction::OpenAbout:
      shell_.OpenAbout();
      break;
    case CommandAction::CheckForUpdate:
      shell_.RunUpdateCommand();
      break;
    case CommandAction::None:
      break;
  }
}

void TrayController::Apply(const InputState& state) {
  if (!settings_.Write(state)) {
    // The view may be gone or read-only: reopen for writing once.
    settings_.Close();
    // After a second failure nothing is sent or shown, so the display does not announce a state
    // the block lacks.
    if (!settings_.Open(true) || !settings_.Write(state)) return;
  }
  if (sender_.IsRunning()) sender_.EnqueueSettings(state);
  shell_.ShowStatus(StatusText(state));
}

void TrayController::OnFollowTimer() {
  if (!settings_.IsValid()) return;
  const FollowResult result = FollowSharedBlock(state_, settings_.Read());
  if (!result.changed) return;
  state_ = result.state;
  if (result.reloadIcon) shell_.ReloadIcon(state_.inputMode);
  shell_.ShowStatus(StatusText(state_));
}

void TrayController::OnProfileTimer() {
  if (profiles_ == nullptr) return;
  const std::optional<bool> active = CheckProfileActive(*profiles_);
  // Having no answer is not the same as inactive: the last known value stays.
  if (!active || *active == profile_active_) return;
  profile_active_ = *active;
  if (!profile_active_) shell_.HideStatus();
  if (!shell_.IconShown()) shell_.AddIcon();
}

}  // namespace TavioIME
