// The tray host in this process under Wine and Xvfb: a settings block and
// a fake pipe server of the test's own, recorded message boxes and browser,
// and a profile source the test controls.

#include "tray/tray_host_win.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

#include "testing/client/child_process_win.h"
#include "testing/tray/ui_driver_win.h"
#include "tray/about_window_win.h"

namespace TavioIME {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stands in for the text service's registration. Switching active changes the result field alone;
// existence, language and profile stay the same, so a test sees the effect of deactivation and
// nothing else.
class SwitchableProfiles final : public ProfileSource {
 public:
  ProfileManagerAnswer AskManager() override { return {}; }
  LanguageProfileAnswer AskProfiles() override {
    LanguageProfileAnswer answer;
    answer.exists = true;
    answer.result = active ? LanguageProfileResult::Active
                           : LanguageProfileResult::NoneActive;
    answer.langId = kJapaneseLangId;
    answer.profile = kTextServiceProfile;
    return answer;
  }
  std::atomic<bool> active{true};
};

// Null removes the value, and removing one that is already absent is fine because that result is
// ignored. The value sits under HKEY_CURRENT_USER and outlasts a test, so a test that depends on
// it must set it before StartHost. A failed ASSERT here leaves this helper, not the calling test.
void SetReminder(const uint64_t* value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kReminderKey, 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (value == nullptr) {
    RegDeleteValueW(key, kReminderValue);
  } else {
    RegSetValueExW(key, kReminderValue, 0, REG_QWORD,
                   reinterpret_cast<const BYTE*>(value), sizeof *value);
  }
  RegCloseKey(key);
}

std::optional<uint64_t> StoredReminderValue() {
  uint64_t value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  // RRF_RT_QWORD makes the read fail for a value of another type, so a wrongly typed reminder
  // comes back as nullopt, like a missing one.
  if (RegGetValueW(HKEY_CURRENT_USER, kReminderKey, kReminderValue,
                   RRF_RT_QWORD, &type, &value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

// With by_position the item is an index into this menu; without it, it is a command ID, which
// Windows also looks for in the submenus. A failed lookup returns false too, the same as an item
// that has no bitmap.
bool HasBitmap(HMENU menu, UINT item, bool by_position) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_BITMAP;
  return GetMenuItemInfoW(menu, item, by_position, &info) &&
         info.hbmpItem != nullptr;
}

class TrayHostWinTest : public ::testing::Test {
 protected:
  // Pipe, log and block get unique names, so tests do not see each other's state. The server runs
  // before any host is started, ready for the start-up push.
  void SetUp() override {
    pipe_ = UniquePipeName(L"tray-host");
    log_ = UniqueTempPath(L"tray-host");
    ASSERT_TRUE(server_.Start(BesideThisProgram(L"fake_pipe_server.exe"), pipe_,
                              {L"--log=" + log_}));
    block_name_ = UniqueObjectName(L"Local\\TavioIME.Settings.test");
  }
  // host_ is null when a test ends before StartHost, hence the check.
  void TearDown() override {
    if (host_) host_->Shutdown();
    PumpPending();
  }
  // Called by the test itself rather than by SetUp, so that a test can first fill the block or the
  // reminder that the host reads at start-up.
  void StartHost() {
    TrayHostOptions options;
    options.pipeName = pipe_;
    options.settingsBlockName = block_name_;
    options.profiles = &profiles_;
    options.boxes = &boxes_;
    options.shell = &shell_;
    host_ = std::make_unique<TrayHost>(GetModuleHandleW(nullptr), options);
    ASSERT_TRUE(host_->Start());
  }
  // Reads the whole log afresh on each call, so the result covers everything since the test began.
  // A line "request 3 1..." gives "3 1...": 8 is the length of the prefix with its space.
  std::vector<std::string> Requests() {
    std::vector<std::string> requests;
    std::istringstream log(ReadWholeFile(log_));
    for (std::string line; std::getline(log, line);) {
      if (line.rfind("request ", 0) == 0) requests.push_back(line.substr(8));
    }
    return requests;
  }
  // The host lives on this thread, so waiting has to pump messages; a plain sleep would stall its
  // window and timers. The count is a running total that includes the start-up push, not the
  // number of new requests.
  bool WaitForRequests(size_t count) {
    return PumpUntil([&] { return Requests().size() >= count; });
  }
  // SendMessageW returns after the host has handled the command, so its state can be checked at
  // once. The request reaches the log through another process and still needs WaitForRequests.
  void Command(int id) {
    SendMessageW(host_->window(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
  }

  std::wstring pipe_;
  std::wstring log_;
  std::wstring block_name_;
  PipeServerProcess server_;
  SwitchableProfiles profiles_;
  RecordingMessageBoxes boxes_;
  RecordingShell shell_;
  // Declared last so that it is destroyed first: the host was given plain pointers to profiles_,
  // boxes_ and shell_.
  std::unique_ptr<TrayHost> host_;
};

// The block as another process sees it (a second accessor on the name).
InputState ReadBlock(const std::wstring& name) {
  SettingsBlock block(name);
  // The -1 fields match no state the tests write, so a block that cannot be opened fails the
  // comparison.
  if (!block.Open(false)) return InputState{-1, -1, -1, -1, -1};
  return block.Read();
}

TEST_F(TrayHostWinTest, StartUpTakesTheBlockAndSendsItOnce) {
  SettingsBlock writer(block_name_);
  ASSERT_TRUE(writer.Open(true));
  // Written before the host exists, with values that differ from all zeros, so a match below shows
  // they came from the block.
  ASSERT_TRUE(writer.Write(InputState{1, 1, 0, 1, 0}));
  StartHost();
  EXPECT_EQ(host_->state(), (InputState{1, 1, 0, 1, 0}));
  EXPECT_TRUE(IsWindow(host_->window()));
  wchar_t title[32] = {};
  GetWindowTextW(host_->window(), title, 32);
  EXPECT_STREQ(title, L"TavioIME Tray");
  ASSERT_TRUE(WaitForRequests(1));
  EXPECT_THAT(Requests(), ElementsAre("3 1\t1\t0\t1\t0"));
}

TEST_F(TrayHostWinTest, EveryMenuCommandWritesTheBlockAndSendsSettings) {
  StartHost();
  ASSERT_TRUE(WaitForRequests(1));  // the start-up push
  // The cases build on each other, so their order matters. 1003 leaves the first field at 2, which
  // all later payloads carry; 1005, 1007 and 1010 each set another field to 1, and the command
  // after each puts it back to 0.
  const std::pair<int, std::string> cases[] = {
      {1001, "0\t0\t0\t0\t0"},  // the checked item still applies
      {1002, "1\t0\t0\t0\t0"}, {1003, "2\t0\t0\t0\t0"}, {1005, "2\t1\t0\t0\t0"},
      {1004, "2\t0\t0\t0\t0"}, {1007, "2\t0\t1\t0\t0"}, {1006, "2\t0\t0\t0\t0"},
      {1010, "2\t0\t0\t1\t0"}, {1009, "2\t0\t0\t0\t0"},
  };
  size_t expected = 1;
  for (const auto& [command, payload] : cases) {
    Command(command);
    ++expected;
    // Waiting for the running total first makes sure that back() is this command's request and not
    // the previous one.
    ASSERT_TRUE(WaitForRequests(expected)) << command;
    EXPECT_EQ(Requests().back(), "3 " + payload) << command;
    const InputState state = host_->state();
    EXPECT_EQ(ReadBlock(block_name_), state) << command;
    EXPECT_TRUE(IsWindowVisible(host_->statusDisplay().window())) << command;
  }
}

TEST_F(TrayHostWinTest, IconClickTogglesKatakanaToAlphanumeric) {
  SettingsBlock writer(block_name_);
  ASSERT_TRUE(writer.Open(true));
  // The last field is upperCase. It has no effect on the text in mode 1, but gives 英語・大文字 once the
  // click has moved to mode 2.
  ASSERT_TRUE(writer.Write(InputState{1, 0, 0, 0, 1}));
  StartHost();
  SendMessageW(host_->window(), kTrayCallbackMessage, kTrayIconId,
               MAKELPARAM(WM_LBUTTONUP, 0));
  EXPECT_EQ(host_->state().inputMode, 2);
  EXPECT_EQ(host_->statusDisplay().model().text(),
            u"英語・大文字  |  半角  |  JIS  |  、。・");
  // NIN_SELECT toggles just as the button message does. From 2 the mode goes to 0, not back to the
  // katakana mode it started in.
  SendMessageW(host_->window(), kTrayCallbackMessage, kTrayIconId,
               MAKELPARAM(NIN_SELECT, 0));
  EXPECT_EQ(host_->state().inputMode, 0);
}

TEST_F(TrayHostWinTest, FollowsAnotherWritersChangeWithinATickSendingNothing) {
  StartHost();
  ASSERT_TRUE(WaitForRequests(1));
  SettingsBlock text_service(block_name_);
  ASSERT_TRUE(text_service.Open(true));
  ASSERT_TRUE(text_service.Write(InputState{1, 1, 1, 0, 0}));
  // One tick of timer 1 is enough; it is sent here so the test does not
  // wait on the machine's timer resolution.
  SendMessageW(host_->window(), WM_TIMER, kFollowTimer, 0);
  EXPECT_EQ(host_->state(), (InputState{1, 1, 1, 0, 0}));
  EXPECT_EQ(host_->statusDisplay().model().text(),
            u"カタカナ  |  全角  |  ANSI (US)  |  、。・");
  // The real timer too.
  ASSERT_TRUE(text_service.Write(InputState{2, 0, 0, 1, 1}));
  EXPECT_TRUE(PumpUntil([&] {
    return host_->state() == InputState{2, 0, 0, 1, 1};
  }));
  // The condition is never true, so this simply pumps for 300 ms, about four follow ticks. A host
  // that echoed the followed change to the service would show a second request by then.
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(Requests().size(), 1u);
  // The menu follows as well.
  HMENU menu = host_->BuildMenu();
  EXPECT_EQ(GetMenuState(GetSubMenu(menu, 0), 1003, MF_BYCOMMAND) & MF_CHECKED,
            static_cast<UINT>(MF_CHECKED));
  host_->DestroyTrayMenu(menu);
}

TEST_F(TrayHostWinTest, StatusDisplayHidesOnTheProfileTickAfterDeactivation) {
  StartHost();
  Command(1002);
  ASSERT_TRUE(IsWindowVisible(host_->statusDisplay().window()));
  profiles_.active = false;
  // Sends the profile tick directly, so the checks below do not depend on when the real timer
  // fires.
  SendMessageW(host_->window(), WM_TIMER, kProfileTimer, 0);
  EXPECT_FALSE(IsWindowVisible(host_->statusDisplay().window()));
  EXPECT_FALSE(host_->profileActive());
  // Driven by the real 250 ms timer as well (no deadline asserted).
  profiles_.active = true;
  // Lets the host see the profile active again before the next command, without waiting for the
  // timer.
  SendMessageW(host_->window(), WM_TIMER, kProfileTimer, 0);
  Command(1001);
  ASSERT_TRUE(IsWindowVisible(host_->statusDisplay().window()));
  profiles_.active = false;
  EXPECT_TRUE(PumpUntil(
      [&] { return !IsWindowVisible(host_->statusDisplay().window()); }));
}

TEST_F(TrayHostWinTest, PopupMenuIsDrivenWithKeysAndRunsTheChosenCommand) {
  StartHost();
  ASSERT_TRUE(WaitForRequests(1));
  std::atomic<bool> found{false};
  // The keys must come from a second thread, because this one is held in the menu's own message
  // loop until an item is chosen.
  std::thread driver([&] {
    HWND menu = WaitForWindow(L"#32768");
    if (menu == nullptr) return;
    found = true;
    // Down selects "入力モード設定", Right opens it on "ひらがな", Down
    // moves to "カタカナ", Return chooses it.
    for (WPARAM key : {VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}) {
      // Gives the menu time to act on the previous key, such as opening the submenu, before the
      // target window is looked up again.
      Sleep(150);
      HWND target = menu;
      // The open submenu is the newest menu window.
      for (HWND w = FindWindowW(L"#32768", nullptr); w != nullptr;
           w = FindWindowExW(nullptr, w, L"#32768", nullptr)) {
        if (IsWindowVisible(w)) target = w;
      }
      PostMessageW(target, WM_KEYDOWN, key, 0);
    }
  });
  // Does not return until the menu has closed, so the driver has to be running already.
  SendMessageW(host_->window(), kTrayCallbackMessage, kTrayIconId,
               MAKELPARAM(WM_CONTEXTMENU, 0));
  driver.join();
  EXPECT_TRUE(found);
  EXPECT_EQ(host_->state().inputMode, 1);
  ASSERT_TRUE(WaitForRequests(2));
  EXPECT_EQ(Requests().back(), "3 1\t0\t0\t0\t0");
}

TEST_F(TrayHostWinTest, PastReminderShowsBadgesUntilTheUpdateCommand) {
  // As a FILETIME this is 100 ns after the start of 1601, so it is earlier than any current time.
  const uint64_t past = 1;
  SetReminder(&past);
  StartHost();
  EXPECT_TRUE(host_->updateDue());
  HMENU menu = host_->BuildMenu();
  EXPECT_TRUE(HasBitmap(menu, 0, true));  // the mode mark
  // Position 6 is the help submenu and 1011 the update command inside it; both carry the badge.
  EXPECT_TRUE(HasBitmap(menu, 6, true));
  EXPECT_TRUE(HasBitmap(menu, 1011, false));
  EXPECT_FALSE(HasBitmap(menu, 1008, false));
  EXPECT_EQ(GetMenuState(menu, 5, MF_BYPOSITION) & MF_GRAYED,
            static_cast<UINT>(MF_GRAYED));
  host_->DestroyTrayMenu(menu);

  // The host reads the clock somewhere between before and after, so the stored time must lie
  // between those two plus the interval.
  const uint64_t before = NowFiletime();
  Command(1011);
  const uint64_t after = NowFiletime();
  EXPECT_FALSE(host_->updateDue());
  EXPECT_THAT(shell_.Opened(),
              ElementsAre(L"https://www.tavioime.jp/tavioime_pro/update"));
  const std::optional<uint64_t> stored = StoredReminderValue();
  ASSERT_TRUE(stored.has_value());
  EXPECT_GE(*stored, before + kUpdateReminderInterval);
  EXPECT_LE(*stored, after + kUpdateReminderInterval);
  // A built menu is a snapshot, so the cleared badges show only in a new one.
  menu = host_->BuildMenu();
  EXPECT_FALSE(HasBitmap(menu, 6, true));
  EXPECT_FALSE(HasBitmap(menu, 1011, false));
  host_->DestroyTrayMenu(menu);
}

TEST_F(TrayHostWinTest, MissingReminderIsStoredFourteenDaysAhead) {
  // Has to precede StartHost, which is when the host finds the value missing and stores a new one.
  SetReminder(nullptr);
  const uint64_t before = NowFiletime();
  StartHost();
  EXPECT_FALSE(host_->updateDue());
  const std::optional<uint64_t> stored = StoredReminderValue();
  ASSERT_TRUE(stored.has_value());
  EXPECT_GE(*stored, before + kUpdateReminderInterval);
  EXPECT_EQ(host_->nextReminder(), *stored);
}

TEST_F(TrayHostWinTest, TaskbarCreatedAddsTheIconAgain) {
  StartHost();
  // Wine's tray window appears with the desktop of this fresh display.
  ASSERT_TRUE(PumpUntil([&] { return host_->AddIconIfNeeded(); }));
  // A restarted shell has forgotten the icon.
  NOTIFYICONDATAW forget{};
  // NIF_GUID makes the shell identify the icon by its GUID. The deletion goes past the host, whose
  // own flag still says shown.
  forget.cbSize = sizeof forget;
  forget.hWnd = host_->window();
  forget.uID = kTrayIconId;
  forget.uFlags = NIF_GUID;
  forget.guidItem = kTrayIconGuid;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &forget));
  // Registering the same string gives the same message number everywhere in the session, so this
  // matches the one the host uses.
  SendMessageW(host_->window(), RegisterWindowMessageW(L"TaskbarCreated"), 0,
               0);
  EXPECT_TRUE(host_->iconShown());
  // The icon is there again: it can be modified.
  NOTIFYICONDATAW probe = forget;
  // The real proof: iconShown() was true even before the message, while NIM_MODIFY fails for an
  // icon the shell does not have.
  probe.uFlags = NIF_GUID | NIF_TIP;
  wcscpy_s(probe.szTip, L"TavioIME");
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &probe));
}

TEST(TrayIconRecordTest, HasTheFullSize) {
  // 976 bytes is the size with 64-bit pointers and all fields up to hBalloonIcon. The shell goes
  // by cbSize to tell which fields are present.
  EXPECT_EQ(sizeof(NOTIFYICONDATAW), 976u);
}

}  // namespace
}  // namespace TavioIME
