// TavioTray.exe as a process, and the shell's "open" verb through Wine's
// browser hook (HKCU\Software\Wine\WineBrowser\Browsers names a script of
// the test that records the address).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <msctf.h>
#include <windows.h>

#include <cstring>
#include <sstream>
#include <string>

#include "testing/client/child_process_win.h"
#include "testing/tray/ui_driver_win.h"
#include "tray/about_window_win.h"
#include "tray/profile_source_win.h"
#include "tray/tray_host_win.h"

namespace TavioIME {
namespace {

using ::testing::Contains;
using ::testing::Not;

// Reads the file anew on each call, so a polling caller sees the lines another process has added
// since. A last line without a line break is returned too.
std::vector<std::string> LogLines(const std::wstring& path) {
  std::vector<std::string> lines;
  std::istringstream log(ReadWholeFile(path));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

// Runs the real program twice against a private fake server. The order matters: server, then
// environment variable, then the first process, and the second one only after the first has shown
// its window and sent its request. Otherwise it would be open which of the two is the one that
// must exit.
TEST(TrayProcessWinTest, SecondStartExitsAtOnceAndLeavesTheFirstRunning) {
  const std::wstring pipe = UniquePipeName(L"tray-process");
  const std::wstring log = UniqueTempPath(L"tray-process");
  PipeServerProcess server;
  ASSERT_TRUE(server.Start(BesideThisProgram(L"fake_pipe_server.exe"), pipe,
                           {L"--log=" + log}));
  // The search covers the whole session. A host that already runs would be taken for the child's
  // window, and the first start would itself be a second one.
  ASSERT_EQ(FindWindowW(kTrayWindowClass, nullptr), nullptr)
      << "another tray host runs in this Wine session";
  // A child gets its environment when it is created, so the pipe name has to be set before Start.
  SetEnvironmentVariableW(L"TAVIOIME_TEST_PIPE_NAME", pipe.c_str());
  ChildProcess first;
  ASSERT_TRUE(first.Start(TAVIO_TRAY_EXE, {}));
  HWND window = WaitForWindow(kTrayWindowClass);
  ASSERT_NE(window, nullptr);
  // The start-up push reached the test's pipe.
  EXPECT_TRUE(PumpUntil([&] {
    for (const std::string& line : LogLines(log)) {
      // rfind with position 0 looks only at the start of the line, which makes it a prefix test.
      // The space after 3 keeps "request 30" from matching.
      if (line.rfind("request 3 ", 0) == 0) return true;
    }
    return false;
  }));

  ChildProcess second;
  ASSERT_TRUE(second.Start(TAVIO_TRAY_EXE, {}));
  EXPECT_EQ(second.Wait(kUiWait), std::optional<DWORD>(0));
  // A wait of zero only polls: nullopt means that the first process has not ended.
  EXPECT_EQ(first.Wait(std::chrono::milliseconds(0)), std::nullopt);
  EXPECT_TRUE(IsWindow(window));

  // Destroying the message window ends the program with code 0.
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(kUiWait), std::optional<DWORD>(0));
  // A null value removes the variable, so processes started by later tests do not inherit this
  // pipe name.
  SetEnvironmentVariableW(L"TAVIOIME_TEST_PIPE_NAME", nullptr);
}

// Points Wine's browser hook at a script that logs each address, so tests can compare the log with
// the launches they expect. The hook is a registry value of the user, not of this process, hence
// its removal after each test.
class BrowserHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Waiting goes by the number of lines and the final check by the exact list, so lines of an
    // earlier run must be gone.
    DeleteFileW(TAVIO_BROWSER_LOG);
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const std::wstring script = TAVIO_BROWSER_SCRIPT;
    // The size is in bytes and includes the terminator: a path of 10 characters takes 22 bytes
    // with 2-byte wchar_t.
    RegSetValueExW(key, L"Browsers", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(script.c_str()),
                   static_cast<DWORD>((script.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  void TearDown() override {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser",
                       L"Browsers");
  }
  std::vector<std::string> Opened() { return LogLines(TAVIO_BROWSER_LOG); }
  // Accepts more than `count` lines as well, so a surplus launch does not hang the wait; the exact
  // list has to be compared separately. Messages are pumped in between, which keeps the windows of
  // this thread working.
  bool WaitForOpened(size_t count) {
    return PumpUntil([&] { return Opened().size() >= count; });
  }
};

// Expects exactly two launches, the site link's and then the update command's. The licence item is
// activated too, but must open a window of this process instead of reaching the browser.
TEST_F(BrowserHookTest, LinksAndTheUpdateCommandOpenTheirExactAddresses) {
  AboutContext context{GetModuleHandleW(nullptr), &SystemShell(),
                       ThisProgramFolder()};
  HWND about = OpenAboutWindow(nullptr, context);
  ASSERT_NE(about, nullptr);
  HWND site = GetDlgItem(about, 2104);
  HWND licence_item = GetDlgItem(about, 2106);
  wchar_t item_class[32] = {};
  GetClassNameW(site, item_class, 32);
  // The items can be plain buttons or link controls, and each kind needs its own activation, so
  // the class name decides.
  if (std::wstring(item_class) == L"Button") {
    SendMessageW(site, BM_CLICK, 0, 0);
    SendMessageW(licence_item, BM_CLICK, 0, 0);
  } else {
    // A link control: its keyboard activation.
    for (HWND link : {site, licence_item}) {
      SetFocus(link);
      SendMessageW(link, WM_KEYDOWN, VK_RETURN, 0);
    }
  }
  // The script runs as a separate process, so its line arrives later. Waiting for it before the
  // update command is sent also fixes the order of the two lines.
  ASSERT_TRUE(WaitForOpened(1));
  EXPECT_NE(FindWindowW(kLicenseWindowClass, nullptr), nullptr);

  // The update command of a tray host, on the system's shell.
  const uint64_t past = 1;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kReminderKey, 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, kReminderValue, 0, REG_QWORD,
                 reinterpret_cast<const BYTE*>(&past), sizeof past);
  RegCloseKey(key);
  TrayHostOptions options;
  // Unique pipe and block names keep this host apart from a tray that runs in the same session.
  options.pipeName = UniquePipeName(L"tray-nobody");
  options.settingsBlockName = UniqueObjectName(L"Local\\TavioIME.Settings.t");
  RecordingMessageBoxes boxes;
  options.boxes = &boxes;
  {
    // The inner block ends the host's life before `boxes` goes away, to which the options hold a
    // pointer.
    TrayHost host(GetModuleHandleW(nullptr), options);
    ASSERT_TRUE(host.Start());
    EXPECT_TRUE(host.updateDue());
    // 1011 is TrayCommand::CheckForUpdate. SendMessageW returns after the handler has run, so the
    // reminder can be checked on the next line, while the launch itself must be waited for.
    SendMessageW(host.window(), WM_COMMAND, 1011, 0);
    EXPECT_FALSE(host.updateDue());
    ASSERT_TRUE(WaitForOpened(2));
    host.Shutdown();
  }
  // Give a stray third launch a moment to show up before checking.
  PumpUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_THAT(Opened(), ::testing::ElementsAre(
                            "https://www.tavioime.jp/",
                            "https://www.tavioime.jp/tavioime_pro/update"));
  EXPECT_THAT(Opened(), Not(Contains("tavio://license")));
  // Searches again after each DestroyWindow, since more than one licence window may be open and
  // the old handle is no longer valid.
  for (HWND w = FindWindowW(kLicenseWindowClass, nullptr); w != nullptr;
       w = FindWindowW(kLicenseWindowClass, nullptr)) {
    DestroyWindow(w);
  }
  DestroyWindow(about);
}

// The profile check's second path against Wine's real TSF profiles object:
// a language profile registered for the text service's CLSID (no DLL is
// needed to register one) and asked for while inactive.
TEST(TsfProfileSourceWinTest, RealProfilesObjectAnswersForTheTextService) {
  ITfInputProcessorProfiles* profiles = nullptr;
  const GUID kProfilesClsid = {
      0x33C53A50,
      0xF456,
      0x4884,
      {0xB0, 0x49, 0x85, 0xFD, 0x64, 0x3E, 0xCF, 0xED}};
  // Needs COM to be initialised on this thread.
  ASSERT_HRESULT_SUCCEEDED(
      CoCreateInstance(kProfilesClsid, nullptr, CLSCTX_INPROC_SERVER,
                       __uuidof(ITfInputProcessorProfiles),
                       reinterpret_cast<void**>(&profiles)));
  GUID clsid{}, profile{};
  // Copies the bytes because the Windows calls take a GUID; this relies on the constants having
  // the same 16-byte layout.
  std::memcpy(&clsid, &kTextServiceClsid, sizeof clsid);
  std::memcpy(&profile, &kTextServiceProfile, sizeof profile);
  const bool registered_here = SUCCEEDED(profiles->Register(clsid));
  const wchar_t kName[] = L"TavioIME";
  // 8 is the length of kName in characters, without the terminator. The empty icon path has length
  // 0.
  EXPECT_HRESULT_SUCCEEDED(profiles->AddLanguageProfile(
      clsid, kJapaneseLangId, profile, kName, 8, L"", 0, 0));
  EXPECT_HRESULT_SUCCEEDED(
      profiles->EnableLanguageProfile(clsid, kJapaneseLangId, profile, TRUE));

  TsfProfileSource source;
  ASSERT_TRUE(source.HasObjects());
  const ProfileManagerAnswer manager = source.AskManager();
  const LanguageProfileAnswer answer = source.AskProfiles();
  ASSERT_TRUE(answer.exists);
  // The manager's answer is only printed, not checked; the expectations below rest on the profiles
  // object.
  std::printf("manager: exists %d answered %d; profiles: result %d lang %04x\n",
              manager.exists, manager.answered, static_cast<int>(answer.result),
              answer.langId);
  EXPECT_EQ(answer.result, LanguageProfileResult::NoneActive);
  // An optional that holds false means the check got an answer, and the answer is "not active". An
  // empty optional would not pass.
  EXPECT_EQ(CheckProfileActive(source), std::optional<bool>(false));

  // Undoes the registration only if this test's own Register call succeeded.
  if (registered_here) profiles->Unregister(clsid);
  profiles->Release();
}

}  // namespace
}  // namespace TavioIME

namespace TavioIME {
namespace {

// {529A9E6B-6587-4F23-AB9E-9C7D683E3C50}
constexpr GUID kThreadMgrClsid = {
    0x529A9E6B,
    0x6587,
    0x4F23,
    {0xAB, 0x9E, 0x9C, 0x7D, 0x68, 0x3E, 0x3C, 0x50}};
constexpr GUID kProfilesObjectClsid = {
    0x33C53A50,
    0xF456,
    0x4884,
    {0xB0, 0x49, 0x85, 0xFD, 0x64, 0x3E, 0xCF, 0xED}};
// The per-user part of the COM registry, which needs no administrator rights. The id in the path
// must equal kTextServiceClsid, because activation finds the DLL by that CLSID.
constexpr wchar_t kServerKey[] =
    L"Software\\Classes\\CLSID\\{5D0C2E71-9A43-4B6E-8F12-3C7A9D4E1B60}";

// The whole second path for real: a text input processor registered under
// the text service's CLSID (the stand-in DLL beside this test), its
// language profile activated through TSF, then asked for by the check.
TEST(TsfProfileSourceWinTest, ActivatedProfileIsReportedActive) {
  const std::wstring dll = BesideThisProgram(L"fake_text_service.dll");
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER,
                      (std::wstring(kServerKey) + L"\\InprocServer32").c_str(),
                      0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  // The null name writes the key's default value, where COM looks for the path of the DLL.
  RegSetValueExW(key, nullptr, 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(dll.c_str()),
                 static_cast<DWORD>((dll.size() + 1) * sizeof(wchar_t)));
  const wchar_t kApartment[] = L"Apartment";
  // sizeof counts bytes with the terminator, here 10 characters or 20 bytes, as REG_SZ data
  // requires.
  RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(kApartment), sizeof kApartment);
  RegCloseKey(key);

  ITfInputProcessorProfiles* profiles = nullptr;
  ASSERT_HRESULT_SUCCEEDED(
      CoCreateInstance(kProfilesObjectClsid, nullptr, CLSCTX_INPROC_SERVER,
                       __uuidof(ITfInputProcessorProfiles),
                       reinterpret_cast<void**>(&profiles)));
  GUID clsid{}, profile{};
  std::memcpy(&clsid, &kTextServiceClsid, sizeof clsid);
  std::memcpy(&profile, &kTextServiceProfile, sizeof profile);
  EXPECT_HRESULT_SUCCEEDED(profiles->Register(clsid));
  EXPECT_HRESULT_SUCCEEDED(profiles->AddLanguageProfile(
      clsid, kJapaneseLangId, profile, L"TavioIME", 8, L"", 0, 0));
  EXPECT_HRESULT_SUCCEEDED(
      profiles->EnableLanguageProfile(clsid, kJapaneseLangId, profile, TRUE));

  ITfThreadMgr* thread_manager = nullptr;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(
      kThreadMgrClsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITfThreadMgr),
      reinterpret_cast<void**>(&thread_manager)));
  TfClientId client_id = 0;
  // TSF has to be active on this thread before a profile can be activated on it. The client id is
  // not used further.
  ASSERT_HRESULT_SUCCEEDED(thread_manager->Activate(&client_id));

  TsfProfileSource source;
  const LanguageProfileAnswer before = source.AskProfiles();
  const HRESULT activated =
      profiles->ActivateLanguageProfile(clsid, kJapaneseLangId, profile);
  const LanguageProfileAnswer after = source.AskProfiles();
  // Printed ahead of the expectations, so a failing run still shows both answers and the HRESULT
  // together.
  std::printf("before: %d; activate %08lx; after: %d lang %04x\n",
              static_cast<int>(before.result),
              static_cast<unsigned long>(activated),
              static_cast<int>(after.result), after.langId);
  EXPECT_EQ(before.result, LanguageProfileResult::NoneActive);
  EXPECT_HRESULT_SUCCEEDED(activated);
  EXPECT_EQ(after.result, LanguageProfileResult::Active);
  EXPECT_EQ(after.langId, kJapaneseLangId);
  // Compares the profile as well, so another active profile for Japanese would not pass.
  EXPECT_EQ(after.profile, kTextServiceProfile);
  EXPECT_EQ(CheckProfileActive(source), std::optional<bool>(true));

  // Balances Activate and has to come before the last reference is released.
  thread_manager->Deactivate();
  thread_manager->Release();
  profiles->Unregister(clsid);
  profiles->Release();
  // Removes the key with its InprocServer32 subkey; a plain key deletion fails while subkeys
  // exist.
  RegDeleteTreeW(HKEY_CURRENT_USER, kServerKey);
}

}  // namespace
}  // namespace TavioIME

namespace TavioIME {
namespace {

// The program's own resources: icon group 101 with its nine 32-bit sizes
// and the manifest (invoker's level, no UI access, no common controls 6).
TEST(TrayResourcesWinTest, IconGroupAndManifestAreEmbedded) {
  // Maps the program as data: its resources can be read, but none of its code runs.
  HMODULE program =
      LoadLibraryExW(TAVIO_TRAY_EXE, nullptr,
                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr);
  HRSRC group = FindResourceW(program, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  const auto* bytes =
      static_cast<const BYTE*>(LockResource(LoadResource(program, group)));
  ASSERT_NE(bytes, nullptr);
  // The group starts with a header of three WORDs, 6 bytes in all, with the count at offset 4. The
  // size is checked before the count is read.
  ASSERT_GE(SizeofResource(program, group), 6u);
  const WORD count = *reinterpret_cast<const WORD*>(bytes + 4);
  ASSERT_EQ(count, 9);
  // One entry takes 14 bytes, so nine icons need 6 + 14 * 9 = 132 bytes. This must hold before the
  // loop reads the entries.
  ASSERT_GE(SizeofResource(program, group), 6u + 14u * count);
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const BYTE* entry = bytes + 6 + 14 * i;  // GRPICONDIRENTRY
    // The width is a single byte, which cannot hold 256; the format stores 0 for it.
    sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
    EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 32) << i;  // bits
  }
  EXPECT_THAT(sizes,
              ::testing::ElementsAre(16, 20, 24, 32, 40, 48, 64, 128, 256));

  HRSRC manifest_resource = FindResourceW(program, MAKEINTRESOURCEW(1),
                                          MAKEINTRESOURCEW(24));  // manifest
  ASSERT_NE(manifest_resource, nullptr);
  // Resource data has no terminator, so the length is passed explicitly. The string is a copy and
  // does not depend on the mapping.
  const std::string manifest(static_cast<const char*>(LockResource(
                                 LoadResource(program, manifest_resource))),
                             SizeofResource(program, manifest_resource));
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);
  // Here npos is the wanted result: the manifest must not ask for the newer common controls.
  EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos);
  FreeLibrary(program);
}

}  // namespace
}  // namespace TavioIME
