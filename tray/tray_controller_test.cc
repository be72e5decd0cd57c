/*
 * Drives the controller through in-memory fakes that count calls and record what they were given.
 * The fixture joins them to one controller; each test sets up the fakes, calls Start, sends a
 * command or timer event and then compares the block, the sent states, the shown texts and the
 * icon reloads. InputState values are listed as input mode, full width, keyboard layout,
 * punctuation style and upper case.
 */
#include "tray/tray_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TavioIME {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stands in for the shared block. Tests change `block` directly to play another writer, and set
// openSucceeds or writesToFail to force the failure paths.
class FakeSettings final : public SettingsPort {
 public:
  bool Open(bool writable) override {
    ++opens;
    open = openSucceeds;
    return open;
  }
  void Close() override {
    ++closes;
    open = false;
  }
  bool IsValid() const override { return open; }
  // A closed block reads as all zeros, whatever `block` holds.
  InputState Read() const override { return open ? block : InputState{}; }
  bool Write(const InputState& state) override {
    // A closed block refuses every write; an open one refuses as many as writesToFail says and
    // then accepts again. Refused writes are not counted in `writes`.
    if (!open || writesToFail > 0) {
      if (writesToFail > 0) --writesToFail;
      return false;
    }
    block = state;
    ++writes;
    return true;
  }

  bool openSucceeds = true;
  bool open = false;
  int writesToFail = 0;
  int opens = 0;
  int closes = 0;
  int writes = 0;
  InputState block;
};

class FakeSender final : public SettingsSenderPort {
 public:
  bool IsRunning() const override { return running; }
  bool EnqueueSettings(const InputState& state) override {
    sent.push_back(state);
    return true;
  }
  bool running = true;
  std::vector<InputState> sent;
};

// Records texts, reloads and opened windows in call order, so tests can check the sequence as well
// as the number.
class FakeShell final : public TrayShellPort {
 public:
  void ShowStatus(std::u16string_view text) override {
    shown.emplace_back(text);
  }
  void HideStatus() override { ++hides; }
  void ReloadIcon(int32_t input_mode) override {
    reloads.push_back(input_mode);
  }
  bool IconShown() const override { return iconShown; }
  void AddIcon() override {
    ++adds;
    iconShown = true;
  }
  void OpenWordRegistration() override { opened.push_back("word"); }
  void OpenAbout() override { opened.push_back("about"); }
  void RunUpdateCommand() override { opened.push_back("update"); }

  std::vector<std::u16string> shown;
  int hides = 0;
  std::vector<int32_t> reloads;
  // Starts as true, so AddIcon is expected only after a test clears it.
  bool iconShown = true;
  int adds = 0;
  std::vector<std::string> opened;
};

// The manager's answer stays at its defaults, and the profile answer carries the matching language
// and profile, so `result` alone is what the tests vary.
class FakeProfiles final : public ProfileSource {
 public:
  ProfileManagerAnswer AskManager() override { return {}; }
  LanguageProfileAnswer AskProfiles() override {
    LanguageProfileAnswer answer;
    answer.exists = true;
    answer.result = result;
    answer.langId = kJapaneseLangId;
    answer.profile = kTextServiceProfile;
    return answer;
  }
  LanguageProfileResult result = LanguageProfileResult::Active;
};

class TrayControllerTest : public ::testing::Test {
 protected:
  FakeSettings settings_;
  FakeSender sender_;
  FakeShell shell_;
  FakeProfiles profiles_;
  // Declared last because it holds references to the fakes: they are built before it and destroyed
  // after it.
  TrayController tray_{settings_, sender_, shell_, &profiles_};
};

TEST_F(TrayControllerTest, StartTakesTheBlockAndSendsItOnce) {
  // Start reads the block but sends nothing; the single entry in `sent` comes from
  // SendInitialSettings. Nothing is displayed at start-up.
  settings_.block = InputState{1, 1, 0, 1, 0};
  tray_.Start();
  tray_.SendInitialSettings();
  EXPECT_EQ(tray_.state(), (InputState{1, 1, 0, 1, 0}));
  EXPECT_THAT(sender_.sent, ElementsAre(InputState{1, 1, 0, 1, 0}));
  EXPECT_THAT(shell_.shown, IsEmpty());
}

TEST_F(TrayControllerTest, StartWithoutTheBlockKeepsZeros) {
  settings_.openSucceeds = false;
  // Values other than zero show that the block was not read: Open fails, so the state stays as
  // constructed.
  settings_.block = InputState{2, 1, 1, 1, 1};
  tray_.Start();
  EXPECT_EQ(tray_.state(), InputState{});
}

TEST_F(TrayControllerTest, EveryApplyingCommandWritesSendsAndShows) {
  tray_.Start();
  // The states build on each other, as each command changes one field and keeps the rest. The
  // first and last rows change nothing, yet they must still write, send and show.
  const std::pair<TrayCommand, InputState> cases[] = {
      {TrayCommand::Hiragana, {0, 0, 0, 0, 0}},  // already checked
      {TrayCommand::Katakana, {1, 0, 0, 0, 0}},
      {TrayCommand::FullWidth, {1, 1, 0, 0, 0}},
      {TrayCommand::AnsiLayout, {1, 1, 1, 0, 0}},
      {TrayCommand::WesternPunctuation, {1, 1, 1, 1, 0}},
      {TrayCommand::WesternPunctuation, {1, 1, 1, 1, 0}},
  };
  for (const auto& [command, after] : cases) {
    const size_t sent_before = sender_.sent.size();
    tray_.OnCommand(static_cast<int32_t>(command));
    EXPECT_EQ(settings_.block, after);
    ASSERT_EQ(sender_.sent.size(), sent_before + 1);
    EXPECT_EQ(sender_.sent.back(), after);
    EXPECT_EQ(shell_.shown.back(), StatusText(after));
  }
  // Six rows give six writes, the two without a change included. The icon reloads just for the two
  // input mode commands, with modes 0 and 1.
  EXPECT_EQ(settings_.writes, 6);
  EXPECT_THAT(shell_.reloads, ElementsAre(0, 1));
}

TEST_F(TrayControllerTest, WindowCommandsNeitherWriteNorSend) {
  tray_.Start();
  for (TrayCommand command : {TrayCommand::RegisterWord, TrayCommand::About,
                              TrayCommand::CheckForUpdate}) {
    tray_.OnCommand(static_cast<int32_t>(command));
  }
  EXPECT_THAT(shell_.opened, ElementsAre("word", "about", "update"));
  EXPECT_EQ(settings_.writes, 0);
  EXPECT_THAT(sender_.sent, IsEmpty());
}

TEST_F(TrayControllerTest, WriteFailureReopensOnceThenGivesUp) {
  tray_.Start();
  // The first write fails, the block is closed and reopened, and the second write succeeds.
  // Start's Open plus this one make two opens.
  settings_.writesToFail = 1;
  tray_.OnCommand(static_cast<int32_t>(TrayCommand::Katakana));
  EXPECT_EQ(settings_.closes, 1);
  EXPECT_EQ(settings_.opens, 2);
  EXPECT_EQ(settings_.block.inputMode, 1);
  EXPECT_EQ(sender_.sent.size(), 1u);

  // Now the write after the reopening fails too, so Apply returns early: the block stays at mode
  // 1, and the counts of sent and shown stay at 1 from the command before.
  settings_.writesToFail = 2;
  tray_.OnCommand(static_cast<int32_t>(TrayCommand::Alphanumeric));
  EXPECT_EQ(settings_.block.inputMode, 1);
  EXPECT_EQ(tray_.state().inputMode, 2);  // kept in the tray only
  EXPECT_EQ(sender_.sent.size(), 1u);
  EXPECT_EQ(shell_.shown.size(), 1u);
}

TEST_F(TrayControllerTest, StoppedClientSendsNothingButStillShows) {
  // Neither the initial settings nor the toggle may reach a stopped client, but the toggle still
  // writes the block, going from mode 0 to 2, and shows its text.
  sender_.running = false;
  tray_.Start();
  tray_.SendInitialSettings();
  tray_.OnIconToggle();
  EXPECT_THAT(sender_.sent, IsEmpty());
  EXPECT_EQ(settings_.block.inputMode, 2);
  EXPECT_EQ(shell_.shown.size(), 1u);
}

TEST_F(TrayControllerTest, IconToggleFromKatakanaGoesToAlphanumeric) {
  // The last field is set to show that the toggle changes the mode alone: the upper case flag
  // survives, and the status text names upper case.
  settings_.block = InputState{1, 0, 0, 0, 1};
  tray_.Start();
  tray_.OnIconToggle();
  EXPECT_EQ(settings_.block, (InputState{2, 0, 0, 0, 1}));
  EXPECT_THAT(shell_.shown,
              ElementsAre(u"英語・大文字  |  半角  |  JIS  |  、。・"));
  EXPECT_THAT(shell_.reloads, ElementsAre(2));
}

TEST_F(TrayControllerTest, FollowTimerTakesOtherWritersChangesSilently) {
  tray_.Start();
  // The block still equals the state read by Start, so this tick must show nothing.
  tray_.OnFollowTimer();
  EXPECT_THAT(shell_.shown, IsEmpty());

  settings_.block = InputState{0, 1, 0, 0, 0};
  tray_.OnFollowTimer();
  settings_.block = InputState{1, 1, 0, 0, 0};
  tray_.OnFollowTimer();
  tray_.OnFollowTimer();
  EXPECT_EQ(tray_.state(), (InputState{1, 1, 0, 0, 0}));
  // Two changes were shown, but the first altered just the width, so the icon reloads once, for
  // mode 1. The last tick finds nothing new. Nothing is written or sent, as the change came from
  // the block itself.
  EXPECT_THAT(shell_.reloads, ElementsAre(1));
  EXPECT_EQ(shell_.shown.size(), 2u);
  EXPECT_EQ(settings_.writes, 0);
  EXPECT_THAT(sender_.sent, IsEmpty());
}

TEST_F(TrayControllerTest, FollowTimerIgnoresAnInvalidBlock) {
  tray_.Start();
  settings_.block = InputState{2, 0, 0, 0, 0};
  // With the block closed, OnFollowTimer returns at its IsValid check, so mode 2 is not taken
  // over.
  settings_.open = false;
  tray_.OnFollowTimer();
  EXPECT_EQ(tray_.state(), InputState{});
}

TEST_F(TrayControllerTest, ProfileTimerHidesTheDisplayWhenDeactivated) {
  tray_.Start();
  EXPECT_TRUE(tray_.profileActive());
  // The answer is still active, as it was at Start, so nothing is hidden.
  tray_.OnProfileTimer();
  EXPECT_EQ(shell_.hides, 0);

  profiles_.result = LanguageProfileResult::NoneActive;
  // Lets the same tick show both reactions to a change: the status is hidden, and the missing icon
  // is added.
  shell_.iconShown = false;
  tray_.OnProfileTimer();
  EXPECT_FALSE(tray_.profileActive());
  EXPECT_EQ(shell_.hides, 1);
  EXPECT_EQ(shell_.adds, 1);
  // The same answer a second time is no change, so the count of hides stays at 1.
  tray_.OnProfileTimer();
  EXPECT_EQ(shell_.hides, 1);

  // No answer keeps the last one.
  profiles_.result = LanguageProfileResult::Failed;
  tray_.OnProfileTimer();
  EXPECT_FALSE(tray_.profileActive());

  // Becoming active again updates the flag but does not hide the display, so the count is still 1.
  profiles_.result = LanguageProfileResult::Active;
  tray_.OnProfileTimer();
  EXPECT_TRUE(tray_.profileActive());
  EXPECT_EQ(shell_.hides, 1);
}

// With no profile source, both Start and the timer skip the check, so the flag keeps its initial
// true.
TEST(TrayControllerWithoutProfilesTest, ProfileStaysActive) {
  FakeSettings settings;
  FakeSender sender;
  FakeShell shell;
  TrayController tray(settings, sender, shell, nullptr);
  tray.Start();
  tray.OnProfileTimer();
  EXPECT_TRUE(tray.profileActive());
  EXPECT_EQ(shell.hides, 0);
}

}  // namespace
}  // namespace TavioIME
