// The word registration window under Wine, driven from a second thread with
// WM_SETTEXT and BM_CLICK while the window runs its own loop, against the
// real service on a pipe of the test's own (message boxes are recorded
// through the port: Wine does not paint those opened from a command).

#include "tray/word_registration_win.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "testing/client/child_process_win.h"
#include "testing/tray/ui_driver_win.h"
#include "tray/win_text_win.h"

namespace TavioIME {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const wchar_t kCaption[] = L"TavioIME 単語登録";

std::vector<std::wstring> Texts(const std::vector<ShownMessage>& shown) {
  std::vector<std::wstring> texts;
  for (const ShownMessage& message : shown) {
    EXPECT_EQ(message.caption, kCaption);
    texts.push_back(message.text);
  }
  return texts;
}

// The window's controls as the driver thread sees them.
struct Window {
  HWND window = nullptr;
  HWND word = nullptr;
  HWND reading = nullptr;
  HWND add = nullptr;
  HWND cancel = nullptr;

  void Type(HWND field, const std::wstring& text) const {
    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  void Click(HWND button) const { SendMessageW(button, BM_CLICK, 0, 0); }
};

// Opens the window on this thread and runs `drive` on another until it
// returns; the driver closes the window with キャンセル at the end (also
// when it failed), so the loop always ends.
bool RunWindow(ServiceClient* client, MessageBoxPort& boxes,
               const std::function<void(const Window&)>& drive) {
  std::atomic<bool> returned{false};
  std::thread driver([&] {
    Window w;
    w.window = WaitForWindow(kWordRegistrationClass);
    if (w.window == nullptr) {
      ADD_FAILURE() << "the word registration window did not appear";
      // It may still come: close it whenever it does, or the window's own
      // loop would wait for ever.
      while (!returned) {
        if (HWND late = FindWindowW(kWordRegistrationClass, nullptr)) {
          PostMessageW(late, WM_CLOSE, 0, 0);
        }
        Sleep(50);
      }
      return;
    }
    // FindWindow sees the window while it is still being created: wait
    // until it is shown with its controls.
    for (int i = 0; i < 2000 && !(IsWindowVisible(w.window) &&
                                  GetDlgItem(w.window, kCancelButtonId));
         ++i) {
      Sleep(10);
    }
    w.word = GetDlgItem(w.window, kWordFieldId);
    w.reading = GetDlgItem(w.window, kReadingFieldId);
    w.add = GetDlgItem(w.window, kAddButtonId);
    w.cancel = GetDlgItem(w.window, kCancelButtonId);
    drive(w);
    if (IsWindow(w.window)) w.Click(w.cancel);
    if (IsWindow(w.window)) PostMessageW(w.window, WM_CLOSE, 0, 0);
  });
  const bool opened = OpenWordRegistrationWindow(
      nullptr, GetModuleHandleW(nullptr), client, boxes);
  returned = true;
  driver.join();
  return opened;
}

void SetClipboardText(const std::wstring& text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  if (!text.empty()) {
    HGLOBAL memory =
        GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    ASSERT_NE(memory, nullptr);
    auto* chars = static_cast<wchar_t*>(GlobalLock(memory));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, chars);
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
  }
  CloseClipboard();
}

class WordRegistrationWinTest : public ::testing::Test {
 protected:
  void SetUp() override { SetClipboardText(L""); }
  RecordingMessageBoxes boxes_;
};

TEST_F(WordRegistrationWinTest, HasItsControlsAndClosesOnCancelWithoutSending) {
  const std::wstring pipe = UniquePipeName(L"tray-cancel");
  const std::wstring log = UniqueTempPath(L"tray-cancel");
  PipeServerProcess server;
  ASSERT_TRUE(server.Start(BesideThisProgram(L"fake_pipe_server.exe"), pipe,
                           {L"--log=" + log}));
  ServiceClient client(pipe);
  std::wstring title, add, cancel;
  LONG_PTR ex_style = 0;
  ASSERT_TRUE(RunWindow(&client, boxes_, [&](const Window& w) {
    title = WindowText(w.window);
    add = WindowText(w.add);
    cancel = WindowText(w.cancel);
    ex_style = GetWindowLongPtrW(w.window, GWL_EXSTYLE);
    w.Type(w.word, L"多日尾");
    w.Type(w.reading, L"たびお");
    w.Click(w.cancel);
  }));
  EXPECT_EQ(title, L"TavioIME 単語登録");
  EXPECT_EQ(add, L"追加");
  EXPECT_EQ(cancel, L"キャンセル");
  EXPECT_EQ(ex_style & WS_EX_DLGMODALFRAME, WS_EX_DLGMODALFRAME);
  EXPECT_THAT(boxes_.Shown(), IsEmpty());
  EXPECT_EQ(ReadWholeFile(log), "");  // not even a connection
}

TEST_F(WordRegistrationWinTest, ChecksComeFirstAndKeepTheFields) {
  std::wstring word_after, reading_after;
  ASSERT_TRUE(RunWindow(nullptr, boxes_, [&](const Window& w) {
    w.Click(w.add);  // both empty
    w.Type(w.word, L"多日尾");
    w.Click(w.add);  // reading empty
    w.Type(w.reading, std::wstring(300, L'あ') + L"\t");
    w.Click(w.add);  // TAB beats the length
    w.Type(w.reading, std::wstring(257, L'あ'));
    w.Click(w.add);
    w.Type(w.reading, L"\xD800");
    w.Click(w.add);
    word_after = WindowText(w.word);
    reading_after = WindowText(w.reading);
  }));
  EXPECT_THAT(
      Texts(boxes_.Shown()),
      ElementsAre(L"単語を入力してください。", L"よみ/反訳を入力してください。",
                  L"単語とよみ/反訳には改行またはタブを入力できません。",
                  L"単語とよみ/反訳は256文字以内で入力してください。",
                  L"入力内容をUTF-8に変換できません。"));
  for (const ShownMessage& m : boxes_.Shown()) {
    EXPECT_EQ(m.icon, MessageIcon::Warning);
  }
  EXPECT_EQ(word_after, L"多日尾");
  EXPECT_EQ(reading_after, L"\xD800");
}

TEST_F(WordRegistrationWinTest, PrefillsTheWordFromTheClipboard) {
  SetClipboardText(L"クリップ\r\nボード");
  std::wstring prefilled;
  ASSERT_TRUE(RunWindow(nullptr, boxes_, [&](const Window& w) {
    prefilled = WindowText(w.word);
    w.Type(w.reading, L"くりっぷぼーど");
    w.Click(w.add);
  }));
  EXPECT_EQ(prefilled, L"クリップ\r\nボード");
  EXPECT_THAT(
      Texts(boxes_.Shown()),
      ElementsAre(L"単語とよみ/反訳には改行またはタブを入力できません。"));
}

TEST_F(WordRegistrationWinTest, StoppedServiceShowsTheErrorAndKeepsBothTexts) {
  ServiceClient client(UniquePipeName(L"tray-nobody"));
  std::wstring word_after, reading_after;
  ASSERT_TRUE(RunWindow(&client, boxes_, [&](const Window& w) {
    w.Type(w.word, L"多日尾");
    w.Type(w.reading, L"たびお");
    w.Click(w.add);
    word_after = WindowText(w.word);
    reading_after = WindowText(w.reading);
  }));
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text,
            L"単語を追加できませんでした。TavioIMEサービスが起動しているか確認"
            L"してください。");
  EXPECT_EQ(boxes_.Shown()[0].icon, MessageIcon::Error);
  EXPECT_EQ(word_after, L"多日尾");
  EXPECT_EQ(reading_after, L"たびお");
}

// At most five characters: a longer reading gets the long-input extras
// (romaji, kana, sentence) ahead of every dictionary word. Registering the
// same pair again in a later run only raises its count.
struct Reading {
  std::wstring kana;
  std::string romaji;
};
const Reading kReading{L"たびおご", "tabiogo"};

TEST_F(WordRegistrationWinTest, RegistersWithTheServiceWhichThenOffersItFirst) {
  const std::wstring pipe = UniquePipeName(L"tray-register");
  PipeServerProcess service;
  ASSERT_TRUE(service.Start(TAVIO_SERVICE_EXE, pipe));
  ServiceClient client(pipe);
  const Reading& reading = kReading;
  const std::wstring word = L"多日尾登録語";
  std::wstring word_after = L"?", reading_after = L"?";
  HWND focus_after = nullptr, word_field = nullptr;
  ASSERT_TRUE(RunWindow(&client, boxes_, [&](const Window& w) {
    w.Type(w.word, word);
    w.Type(w.reading, reading.kana);
    w.Click(w.add);
    word_after = WindowText(w.word);
    reading_after = WindowText(w.reading);
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(w.window, nullptr), &info)) {
      focus_after = info.hwndFocus;
    }
    word_field = w.word;
  }));
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text, L"単語を追加しました。");
  EXPECT_EQ(boxes_.Shown()[0].icon, MessageIcon::Information);
  EXPECT_EQ(word_after, L"");
  EXPECT_EQ(reading_after, L"");
  EXPECT_EQ(focus_after, word_field);

  // The keyboard path's 8 ms deadline may be missed on a loaded machine;
  // only the answer matters here.
  IpcCandidateResponse answer;
  for (int attempt = 0; attempt < 200 && !answer.ok; ++attempt) {
    answer = client.Send(RequestType::Candidates, reading.romaji, 0);
    if (!answer.ok) Sleep(20);
  }
  ASSERT_TRUE(answer.ok) << answer.errorMessage;
  ASSERT_FALSE(answer.candidates.empty());
  std::wstring all;
  for (const std::u16string& c : answer.candidates) all += ToWide(c) + L" / ";
  EXPECT_EQ(answer.candidates[0], ToU16(word)) << Narrow(all);
}

}  // namespace
}  // namespace TavioIME
