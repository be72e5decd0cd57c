// Typing Japanese through the text service object hosted in our own TSF
// host, against the real tavio_service.exe on a pipe of the test's own.
// The client's deadlines are stretched so that no exchange fails because
// the machine is busy; speed is measured by the keystroke benchmark.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/clock.h"
#include "client/pipe_transport_win.h"
#include "client/service_client.h"
#include "client/settings_block_win.h"
#include "protocol/utf.h"
#include "testing/client/child_process_win.h"
#include "testing/tsf_host/key_script.h"
#include "testing/tsf_host/tsf_host_win.h"
#include "text_service/character_conversion.h"
#include "text_service/edit_sessions_win.h"
#include "text_service/module_win.h"
#include "text_service/text_service_win.h"

namespace TavioIME {
namespace {

using tsf_host::HostContext;
using tsf_host::HostThreadMgr;

constexpr int64_t kDeadlineStretch = 1000;  // 8 ms -> 8 s
constexpr auto kAnswerWait = std::chrono::seconds(30);

std::string Utf8(std::u16string_view text) {
  std::string out;
  EXPECT_TRUE(Utf16ToUtf8(text, &out));
  return out;
}

std::vector<std::string> Utf8List(const std::vector<std::u16string>& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(Utf8(item));
  return out;
}

// What the text service asked of its candidate window; outlives the view.
struct ViewLog {
  struct Shown {
    POINT anchor;
    std::vector<std::u16string> candidates;
    int selectedIndex;
    int pageIndex;
    int pageCount;
  };
  std::vector<Shown> shows;
  bool visible = false;
  int selection = 0;
  bool created = false;
  bool destroyed = false;
};

class RecordingCandidateView final : public CandidateView {
 public:
  explicit RecordingCandidateView(std::shared_ptr<ViewLog> log)
      : log_(std::move(log)) {}
  bool RegisterAndCreate(HINSTANCE) override {
    log_->created = true;
    return true;
  }
  void Show(POINT anchor, const std::vector<std::u16string>& candidates,
            int selectedIndex, int pageIndex, int pageCount) override {
    log_->shows.push_back(
        {anchor, candidates, selectedIndex, pageIndex, pageCount});
    log_->visible = true;
    log_->selection = selectedIndex;
  }
  void SetSelection(int index) override { log_->selection = index; }
  void Hide() override { log_->visible = false; }
  void Destroy() override { log_->destroyed = true; }

 private:
  std::shared_ptr<ViewLog> log_;
};

class TypingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service keeps its user dictionary where this test says, so what
    // one case teaches never reaches another.
    dataDir_ = UniqueTempPath(L"typing-data");
    ASSERT_TRUE(CreateDirectoryW(dataDir_.c_str(), nullptr));
    SetEnvironmentVariableW(L"PROGRAMDATA", dataDir_.c_str());
    pipe_ = UniquePipeName(L"typing");
    ASSERT_TRUE(server_.Start(TAVIO_SERVICE_EXE, pipe_));
    settingsName_ = UniqueObjectName(L"Local\\TavioIME.TypingTest");
    Activate();
  }

  void TearDown() override {
    if (service_ != nullptr) {
      service_->Deactivate();
      service_->Release();
      service_ = nullptr;
    }
    if (context_ != nullptr) {
      context_->TerminateComposition();
      threadMgr_->SetFocusContext(nullptr);
      context_->Release();
      context_ = nullptr;
    }
    if (threadMgr_ != nullptr) threadMgr_->Release();
    threadMgr_ = nullptr;
    server_.Kill();
  }

  void Activate() {
    TextServiceOptions options;
    options.pipeName = pipe_;
    options.settingsName = settingsName_;
    options.deadlineStretch = kDeadlineStretch;
    auto log = log_;
    options.candidateView = [log] {
      return std::make_unique<RecordingCandidateView>(log);
    };
    service_ = new TavioTextService(std::move(options));
    threadMgr_ = new HostThreadMgr();
    context_ = new HostContext();
    threadMgr_->SetFocusContext(context_);
    ASSERT_EQ(service_->Activate(threadMgr_, 7), S_OK);
    ASSERT_TRUE(service_->keySinkAdvised());
  }

  // Lets the worker's answers in, as the application's message loop does.
  void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    context_->PumpEditSessions();
  }

  // The key has been handled and so has the service's answer it asked for.
  bool Settled() {
    const TextServiceCore& core = service_->core();
    return !core.composing() ||
           (!core.candidates().empty() && !core.pageRequestPending());
  }

  void Settle() {
    const auto until = std::chrono::steady_clock::now() + kAnswerWait;
    PumpMessages();
    while (!Settled() && std::chrono::steady_clock::now() < until) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      PumpMessages();
    }
    ASSERT_TRUE(Settled()) << "no answer for "
                           << service_->core().romajiBuffer();
  }

  // Types `script`, letting each answer arrive before the next key.
  void Type(std::string_view script, bool settle = true) {
    std::string error;
    auto keys = tsf_host::ParseKeyScript(script, &error);
    ASSERT_TRUE(keys.has_value()) << error;
    for (const tsf_host::KeyStroke& key : *keys) {
      threadMgr_->PressKey(key.vk, key.lParam);
      threadMgr_->ReleaseKey(key.vk, key.lParam);
      if (settle) {
        Settle();
      } else {
        PumpMessages();
      }
    }
  }

  std::string Document() { return Utf8(context_->text()); }
  std::string Composition() { return Utf8(context_->CompositionText()); }
  const ViewLog::Shown& LastShown() { return log_->shows.back(); }

  // The page the service gives for `reading`, asked directly (with the
  // same stretched deadline).
  std::vector<std::string> ServicePage(const std::string& reading, int page) {
    ServiceClient client(
        pipe_,
        ClientDeadlines{.keyboardNs = kKeyboardDeadlineNs * kDeadlineStretch});
    IpcCandidateResponse response =
        client.Send(RequestType::Candidates, reading, page);
    EXPECT_TRUE(response.ok) << response.errorMessage;
    return Utf8List(response.candidates);
  }

  std::wstring dataDir_;
  std::wstring pipe_;
  std::wstring settingsName_;
  PipeServerProcess server_;
  std::shared_ptr<ViewLog> log_ = std::make_shared<ViewLog>();
  TavioTextService* service_ = nullptr;
  HostThreadMgr* threadMgr_ = nullptr;
  HostContext* context_ = nullptr;
};

TEST_F(TypingTest, KanjiAndSpaceCommitsTheServicesConversion) {
  const char* const shown[] = {"k", "か", "かん", "かんj", "かんじ"};
  const std::string letters = "kanji";
  for (size_t i = 0; i < letters.size(); ++i) {
    Type(letters.substr(i, 1));
    EXPECT_EQ(Composition(), shown[i]) << letters.substr(0, i + 1);
  }
  ASSERT_FALSE(log_->shows.empty());
  EXPECT_TRUE(log_->visible);
  EXPECT_EQ(Utf8List(LastShown().candidates), ServicePage("kanji", 0));
  EXPECT_EQ(Utf8(LastShown().candidates[0]), "漢字");
  // Below the composition, where the document says it is.
  EXPECT_EQ(LastShown().anchor.x, 100);
  EXPECT_EQ(LastShown().anchor.y, 220);
  EXPECT_EQ(LastShown().selectedIndex, 0);
  EXPECT_EQ(LastShown().pageIndex, 0);
  EXPECT_GE(LastShown().pageCount, 2);

  Type(" ");
  EXPECT_EQ(Document(), "漢字");
  EXPECT_FALSE(context_->HasComposition());
  EXPECT_FALSE(log_->visible);
  EXPECT_FALSE(service_->core().composing());
  // The caret is after the committed text.
  EXPECT_EQ(context_->selectionStart(), 2);
  EXPECT_EQ(context_->selectionEnd(), 2);
}

TEST_F(TypingTest, ChosenCandidateIsCommittedLearnedAndOfferedFirstNextTime) {
  Type("kanji");
  const std::vector<std::string> page = Utf8List(LastShown().candidates);
  ASSERT_GE(page.size(), 3u);
  Type("{Down}");
  EXPECT_EQ(log_->selection, 1);
  Type("{Enter}");
  const std::string second = Utf8(CandidateText(LastShown().candidates[1]));
  EXPECT_EQ(Document(), second);

  Type("kanji");
  EXPECT_EQ(Utf8(CandidateText(LastShown().candidates[0])), second);
  Type(" ");
  EXPECT_EQ(Document(), second + second);
}

TEST_F(TypingTest, NumberKeyCommitsThatCandidate) {
  Type("kanji");
  const std::string third = Utf8(CandidateText(LastShown().candidates[2]));
  Type("3");
  EXPECT_EQ(Document(), third);
  EXPECT_FALSE(context_->HasComposition());
}

TEST_F(TypingTest, PageDownShowsTheSecondPage) {
  Type("kanji{PgDn}");
  EXPECT_EQ(LastShown().pageIndex, 1);
  EXPECT_EQ(Utf8List(LastShown().candidates), ServicePage("kanji", 1));
  EXPECT_EQ(LastShown().selectedIndex, 0);
  Type("{Enter}");
  EXPECT_EQ(Document(), Utf8(CandidateText(LastShown().candidates[0])));
}

TEST_F(TypingTest, EscapeLeavesNoText) {
  Type("kanji{Esc}");
  EXPECT_EQ(Document(), "");
  EXPECT_FALSE(context_->HasComposition());
  EXPECT_FALSE(log_->visible);
}

TEST_F(TypingTest, BackspaceRemovesWholeKana) {
  Type("kanji");
  const char* const after[] = {"かん", "か", ""};
  for (const char* expected : after) {
    Type("{Back}");
    EXPECT_EQ(Composition(), expected);
  }
  EXPECT_EQ(Document(), "");
  EXPECT_FALSE(context_->HasComposition());
  // With nothing composed, Backspace is the application's.
  EXPECT_FALSE(threadMgr_->PressKey(VK_BACK, 0x000E0001));
}

TEST_F(TypingTest, CommandReadingsAreShownAsTypedAndConvertedByTheService) {
  std::string document;
  for (const char* reading : {"qinu", "vkao"}) {
    Type(reading);
    EXPECT_EQ(Composition(), reading);
    EXPECT_EQ(Utf8List(LastShown().candidates), ServicePage(reading, 0));
    const std::string first = Utf8(CandidateText(LastShown().candidates[0]));
    EXPECT_NE(first, reading);
    Type("1");
    document += first;
    EXPECT_EQ(Document(), document) << reading;
  }
}

TEST_F(TypingTest, ModeKeyToAlphanumericWritesTheBlockAndCommitsLetters) {
  // The block of this test (not the session's) is the one the service uses.
  SettingsBlock block(settingsName_);
  ASSERT_TRUE(block.Open(true));
  EXPECT_EQ(block.Read().inputMode, 0);

  EXPECT_TRUE(threadMgr_->PressKey(0x1A));  // VK_IME_OFF, a preserved key
  EXPECT_EQ(block.Read().inputMode, 2);
  Type("abc");
  EXPECT_EQ(Document(), "abc");
  EXPECT_FALSE(context_->HasComposition());

  EXPECT_TRUE(threadMgr_->PressKey(0x16));  // VK_IME_ON
  EXPECT_EQ(block.Read().inputMode, 0);
  Type("ka ");
  EXPECT_EQ(Document().substr(0, 3), "abc");
  EXPECT_NE(Document(), "abcka");
}

TEST_F(TypingTest, WithTheServiceStoppedTheKanaIsTheOnlyCandidate) {
  server_.Kill();
  Type("kana");
  ASSERT_FALSE(log_->shows.empty());
  EXPECT_EQ(Utf8List(LastShown().candidates), std::vector<std::string>{"かな"});
  EXPECT_FALSE(service_->core().serviceReachable());
  // No synchronous request is tried once the service is known unreachable.
  Type("{Enter}");
  EXPECT_EQ(Document(), "かな");
}

TEST_F(TypingTest, AnAnswerForAnOlderReadingIsDropped) {
  // No waiting between keys: answers for k, ka and kan may arrive while
  // the buffer already holds kanj.
  Type("kan", /*settle=*/false);
  Type("j");
  EXPECT_EQ(service_->core().romajiBuffer(), "kanj");
  EXPECT_EQ(Utf8List(LastShown().candidates), ServicePage("kanj", 0));
  // Give every older answer time to come in; none changes the page.
  const std::vector<std::u16string> settled = LastShown().candidates;
  for (int i = 0; i < 10; ++i) {
    Sleep(20);
    PumpMessages();
  }
  EXPECT_EQ(service_->core().candidates(), settled);
}

TEST_F(TypingTest, TerminatedCompositionResetsTheState) {
  Type("kanji");
  context_->TerminateComposition();
  EXPECT_FALSE(service_->core().composing());
  EXPECT_FALSE(log_->visible);
  EXPECT_EQ(Document(), "かんじ");  // the application keeps what it has
  Type("ka");
  EXPECT_EQ(Composition(), "か");
}

TEST_F(TypingTest, CandidateWindowFallsBackToTheCaretWithoutTextExtents) {
  context_->SetTextExt(RECT{}, /*fail=*/true);
  Type("kanji");
  const POINT fallback = CaretFallbackPoint();
  EXPECT_EQ(LastShown().anchor.x, fallback.x);
  EXPECT_EQ(LastShown().anchor.y, fallback.y);
  context_->SetTextExt(RECT{300, 40, 330, 64});
  Type("{Down}{Down}{Down}{Down}{Down}");  // past the page: page 2 arrives
  EXPECT_EQ(LastShown().anchor.x, 300);
  EXPECT_EQ(LastShown().anchor.y, 64);
  EXPECT_EQ(LastShown().pageIndex, 1);
}

TEST_F(TypingTest, RefusedSynchronousSessionsFallBackToQueuedOnes) {
  context_->SetRefuseSync(true);
  Type("kanji");
  EXPECT_EQ(Composition(), "かんじ");
  Type(" ");
  EXPECT_EQ(Document(), "漢字");
}

TEST_F(TypingTest, DeactivateReleasesEveryReference) {
  Type("kanji");
  Type("{Down}");
  Type("ka", /*settle=*/false);  // an answer may still be on its way
  ASSERT_EQ(service_->Deactivate(), S_OK);
  // Sessions still queued run (and change nothing) or are dropped with the
  // document; either way they let go of the service.
  context_->PumpEditSessions();
  EXPECT_FALSE(threadMgr_->HasKeySink());
  EXPECT_TRUE(threadMgr_->preservedKeys().empty());
  EXPECT_TRUE(log_->destroyed);
  EXPECT_EQ(service_->messageWindow(), nullptr);
  // The composition the service released without ending is ended by the
  // host, as TSF ends the compositions of a deactivated text service.
  EXPECT_TRUE(context_->HasComposition());
  context_->TerminateComposition();
  EXPECT_EQ(threadMgr_->refCount(), 1u);
  EXPECT_EQ(context_->refCount(), 2u);  // the test's and the focus's
  EXPECT_EQ(service_->Release(), 0u);
  service_ = nullptr;
  EXPECT_EQ(ModuleObjectCount(), 0);

  threadMgr_->SetFocusContext(nullptr);
  EXPECT_EQ(context_->Release(), 0u);
  context_ = nullptr;
  EXPECT_EQ(threadMgr_->Release(), 0u);
  threadMgr_ = nullptr;
  EXPECT_EQ(tsf_host::LiveHostObjects(), 0);
}

}  // namespace
}  // namespace TavioIME
