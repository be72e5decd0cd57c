// The about and licence windows under Wine and Xvfb: contents, links (the
// plain-form buttons where link controls are missing), which address each
// opens, and the licence text from the files.

#include "tray/about_window_win.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>

#include "testing/client/child_process_win.h"
#include "testing/tray/ui_driver_win.h"
#include "tray/win_text_win.h"

namespace TavioIME {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The buffer starts zeroed, so a null or destroyed window gives an empty string instead of
// leftover memory. Names are cut at 63 characters, enough for the class names compared here.
std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// Activates item `id` of `window` as a user would: a click on the
// plain-form button, or the link's click notification.
void Activate(HWND window, int id, const std::wstring& link_target) {
  HWND item = GetDlgItem(window, id);
  // A fatal assertion in a helper ends only the helper, so after a missing item the calling test
  // still runs on.
  ASSERT_NE(item, nullptr) << id;
  if (ClassOf(item) == L"Button") {
    SendMessageW(item, BM_CLICK, 0, 0);
    return;
  }
  // The notification is built by hand and sent to the parent, so this branch exercises the
  // window's handling of a click and not the address in the control's own markup. The button
  // branch ignores `link_target`.
  NMLINK link{};
  link.hdr.hwndFrom = item;
  link.hdr.idFrom = static_cast<UINT_PTR>(id);
  link.hdr.code = NM_CLICK;
  // The zeroed structure and the limit of one less than the array size keep szUrl terminated even
  // for a target that is too long.
  wcsncpy(link.item.szUrl, link_target.c_str(), L_MAX_URL_LENGTH - 1);
  SendMessageW(window, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&link));
}

// Gives each test its own temporary licence folder, a shell that records addresses, and a context
// pointing at both. Tests may leave windows open, since TearDown destroys them.
class AboutWindowWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ICC_LINK_CLASS asks for the link control class. The result goes unchecked because the tests
    // accept both forms, links and buttons.
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
    InitCommonControlsEx(&controls);
    // The last backslash is required by AboutContext, and the file names below are appended
    // straight to this string.
    folder_ = UniqueTempPath(L"licence") + L".d\\";
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    // linkClass is left out of the list and so keeps its default, SysLink. The context holds a
    // pointer to shell_, which therefore has to outlive the windows.
    context_ = AboutContext{GetModuleHandleW(nullptr), &shell_, folder_};
  }
  void TearDown() override {
    // Windows must go before the fixture's shell_ does. The search starts afresh after each
    // DestroyWindow, because the handle just found is no longer valid, and it ends when no window
    // of the class is left.
    for (HWND w = FindWindowW(kLicenseWindowClass, nullptr); w != nullptr;
         w = FindWindowW(kLicenseWindowClass, nullptr)) {
      DestroyWindow(w);
    }
    for (HWND w = FindWindowW(kAboutWindowClass, nullptr); w != nullptr;
         w = FindWindowW(kAboutWindowClass, nullptr)) {
      DestroyWindow(w);
    }
    // RemoveDirectoryW takes only an empty folder, so the files go first. Deleting one that a test
    // never wrote simply fails.
    DeleteFileW((folder_ + L"LICENSE_ja.txt").c_str());
    DeleteFileW((folder_ + L"LICENSE_en.txt").c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  // Replaces any earlier file and writes the bytes unchanged, with no byte order mark or newline
  // conversion. The handle must be closed before a window reads the file, since it is opened with
  // no sharing.
  void WriteLicense(const wchar_t* name, const std::string& bytes) {
    HANDLE file =
        CreateFileW((folder_ + name).c_str(), GENERIC_WRITE, 0, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
    CloseHandle(file);
  }
  std::wstring LicenseText() {
    HWND window = OpenLicenseWindow(nullptr, context_);
    EXPECT_NE(window, nullptr);
    // The text is copied before DestroyWindow, which destroys the child control along with its
    // parent.
    const std::wstring text = WindowText(GetDlgItem(window, 2001));
    DestroyWindow(window);
    return text;
  }

  RecordingShell shell_;
  std::wstring folder_;
  AboutContext context_;
};

TEST_F(AboutWindowWinTest, ShowsTheProductAndItsLinks) {
  HWND about = OpenAboutWindow(nullptr, context_);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(WindowText(about), L"TavioIME Pro について");
  EXPECT_TRUE(IsWindowVisible(about));
  EXPECT_EQ(WindowText(GetDlgItem(about, 2101)),
            L"TavioIME Pro（タービオ入力）");
  EXPECT_EQ(WindowText(GetDlgItem(about, 2102)), L"Version v1.1.1  |  Pro");
  EXPECT_EQ(WindowText(GetDlgItem(about, 2107)), L"閉じる");
  const std::wstring site_text = WindowText(GetDlgItem(about, 2104));
  // Button text is plain and can be compared whole; for a link control only the presence of the
  // address is checked.
  if (ClassOf(GetDlgItem(about, 2104)) == L"Button") {
    EXPECT_EQ(site_text, L"公式サイト  https://www.tavioime.jp/");
    EXPECT_EQ(WindowText(GetDlgItem(about, 2105)),
              L"使用ヘルプ  https://www.tavioime.jp/tavioime_pro/support");
    EXPECT_EQ(WindowText(GetDlgItem(about, 2106)),
              L"ライセンス  商用製品ライセンスを表示");
  } else {
    EXPECT_NE(site_text.find(L"https://www.tavioime.jp/"), std::wstring::npos);
  }
  // Laid out for 96 dpi: the title at (32, 24).
  RECT title{};
  // GetWindowRect gives screen coordinates. Mapping the rectangle as two points turns them into
  // client coordinates, so the result does not depend on where the window was placed.
  GetWindowRect(GetDlgItem(about, 2101), &title);
  MapWindowPoints(nullptr, about, reinterpret_cast<POINT*>(&title), 2);
  EXPECT_EQ(title.left, 32);
  EXPECT_EQ(title.top, 24);
}

TEST_F(AboutWindowWinTest, LinksOpenTheirAddressesAndTheLicenceWindow) {
  HWND about = OpenAboutWindow(nullptr, context_);
  ASSERT_NE(about, nullptr);
  Activate(about, 2104, L"https://www.tavioime.jp/");
  Activate(about, 2105, L"https://www.tavioime.jp/tavioime_pro/support");
  Activate(about, 2106, L"tavio://license");
  // ElementsAre checks order and count, so this also shows that the licence item opened a window
  // and sent nothing to the shell.
  EXPECT_THAT(shell_.Opened(),
              ElementsAre(L"https://www.tavioime.jp/",
                          L"https://www.tavioime.jp/tavioime_pro/support"));
  HWND licence = FindWindowW(kLicenseWindowClass, nullptr);
  ASSERT_NE(licence, nullptr);
  EXPECT_EQ(GetWindow(licence, GW_OWNER), about);
  EXPECT_EQ(WindowText(licence), L"TavioIME Pro 商用ライセンス");
  // SendMessageW returns only after the click has been handled, so the window can be checked at
  // once without a message loop.
  SendMessageW(GetDlgItem(about, 2107), BM_CLICK, 0, 0);
  EXPECT_FALSE(IsWindow(about));
}

// Without link controls (the case of the program's manifest on Windows,
// which does not ask for common controls 6) the plain forms are buttons.
TEST_F(AboutWindowWinTest, PlainFormsWithoutLinkControls) {
  // No window class has this name, so creating a link control fails and the window has to fall
  // back to buttons, whatever common controls version is loaded.
  context_.linkClass = L"TavioIME_NoSuchLinkClass";
  HWND about = OpenAboutWindow(nullptr, context_);
  ASSERT_NE(about, nullptr);
  const std::pair<int, std::wstring> plain[] = {
      {2104, L"公式サイト  https://www.tavioime.jp/"},
      {2105, L"使用ヘルプ  https://www.tavioime.jp/tavioime_pro/support"},
      {2106, L"ライセンス  商用製品ライセンスを表示"},
  };
  for (const auto& [id, text] : plain) {
    HWND item = GetDlgItem(about, id);
    EXPECT_EQ(ClassOf(item), L"Button") << id;
    EXPECT_EQ(WindowText(item), text) << id;
    const LONG_PTR style = GetWindowLongPtrW(item, GWL_STYLE);
    // Comparing with the full mask demands all three bits; a test for nonzero would pass with just
    // one of them.
    EXPECT_EQ(style & (BS_FLAT | BS_LEFT | WS_TABSTOP),
              BS_FLAT | BS_LEFT | WS_TABSTOP)
        << id;
  }
  for (int id : {2104, 2105, 2106}) {
    SendMessageW(GetDlgItem(about, id), BM_CLICK, 0, 0);
  }
  EXPECT_THAT(shell_.Opened(),
              ElementsAre(L"https://www.tavioime.jp/",
                          L"https://www.tavioime.jp/tavioime_pro/support"));
  HWND licence = FindWindowW(kLicenseWindowClass, nullptr);
  ASSERT_NE(licence, nullptr);
  HWND links = GetDlgItem(licence, 2004);
  EXPECT_EQ(ClassOf(links), L"Button");
  EXPECT_EQ(WindowText(links),
            L"公式サイト  www.tavioime.jp / www.tavio.co.jp");
  SendMessageW(links, BM_CLICK, 0, 0);
  // Two addresses came from the about window and the third from this button. Its text names two
  // sites, but one click opens only the first.
  EXPECT_EQ(shell_.Opened().size(), 3u);
  EXPECT_EQ(shell_.Opened().back(), L"https://www.tavioime.jp/");
}

TEST_F(AboutWindowWinTest, LicenceTextFromTheFiles) {
  struct Case {
    const char* name;
    const char* ja;
    const char* en;
    std::wstring expected;
  };
  // A null entry means the file is absent. The first row covers both newline forms: a lone \n and
  // a lone \r each become \r\n, with a blank line between the languages. That separator also
  // follows Japanese text standing alone, but does not precede English text standing alone.
  const Case cases[] = {
      {"both", "第1条\n第2条", "Article 1\rArticle 2",
       L"第1条\r\n第2条\r\n\r\nArticle 1\r\nArticle 2"},
      {"English only", nullptr, "English terms", L"English terms"},
      {"Japanese only", "日本語の条件", nullptr, L"日本語の条件\r\n\r\n"},
      {"neither", nullptr, nullptr,
       L"LICENSE_ja.txt / LICENSE_en.txt が見つかりません。\r\nrelease "
       L"パッケージまたはインストール先の TavioIME "
       L"フォルダーを確認してください。"},
  };
  for (const Case& c : cases) {
    // Both files are removed first, so a row with a null entry cannot read what the row before it
    // wrote.
    DeleteFileW((folder_ + L"LICENSE_ja.txt").c_str());
    DeleteFileW((folder_ + L"LICENSE_en.txt").c_str());
    if (c.ja != nullptr) WriteLicense(L"LICENSE_ja.txt", c.ja);
    if (c.en != nullptr) WriteLicense(L"LICENSE_en.txt", c.en);
    EXPECT_EQ(LicenseText(), c.expected) << c.name;
  }
  // 1,048,577 bytes is one more than 1 MiB (1024 * 1024). The oversized Japanese file is left out
  // as if absent, without its separator, and the English text is still shown.
  WriteLicense(L"LICENSE_ja.txt", std::string(1'048'577, 'x'));
  WriteLicense(L"LICENSE_en.txt", "E");
  EXPECT_EQ(LicenseText(), L"E");
}

TEST_F(AboutWindowWinTest, LicenceWindowIsReadOnlyWithItsSiteLink) {
  WriteLicense(L"LICENSE_en.txt", "Terms");
  HWND licence = OpenLicenseWindow(nullptr, context_);
  ASSERT_NE(licence, nullptr);
  HWND text = GetDlgItem(licence, 2001);
  EXPECT_EQ(GetWindowLongPtrW(text, GWL_STYLE) & ES_READONLY, ES_READONLY);
  EXPECT_EQ(WindowText(GetDlgItem(licence, 2003)),
            L"TavioIME Pro の商用製品ライセンスと利用条件をご確認ください。");
  // Works for either form: a button ignores the address given here, yet the shell must record the
  // same one.
  Activate(licence, 2004, L"https://www.tavioime.jp/");
  EXPECT_THAT(shell_.Opened(), ElementsAre(L"https://www.tavioime.jp/"));
  SendMessageW(GetDlgItem(licence, 2005), BM_CLICK, 0, 0);
  EXPECT_FALSE(IsWindow(licence));
}

}  // namespace
}  // namespace TavioIME
