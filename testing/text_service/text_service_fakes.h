#ifndef TAVIOIME_TESTING_TEXT_SERVICE_TEXT_SERVICE_FAKES_H_
#define TAVIOIME_TESTING_TEXT_SERVICE_TEXT_SERVICE_FAKES_H_

// Fakes of the text service core's ports, and a keystroke scenario driver
// that plays keys the way TSF delivers them (test call, then the key call
// when the test said eaten) and renders what happened as short texts.

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/input_state.h"
#include "text_service/text_service_core.h"

namespace TavioIME::testing {

class FakeKeyStates final : public KeyStatePort {
 public:
  bool IsShiftDown() override { return shift; }
  bool IsControlDown() override { return control; }
  bool IsAltDown() override { return alt; }
  void ResetCapsLockToggle() override { ++capsLockResets; }

  bool shift = false;
  bool control = false;
  bool alt = false;
  int capsLockResets = 0;
};

// The shared block: `available` says whether it can be opened at all, `open`
// whether the view is valid now, `writable` whether the view can be written.
class FakeSettings final : public SettingsPort {
 public:
  std::optional<InputState> ReadState() override;
  std::optional<InputState> ReadStateIfOpen() override;
  bool WriteState(const InputState& state) override;
  bool ReopenWritable() override;

  InputState block;
  bool available = true;
  bool open = true;
  bool writable = true;
  int reopenCount = 0;
};

// Short text of a state: mode letter (H, K, A) then fullWidth,
// keyboardLayout, punctuationStyle and upperCase digits: "H0000".
std::string StateText(const InputState& state);
InputState StateFromText(std::string_view text);

enum class ServiceBehaviour {
  Answer,  // answers arrive right after each key
  Late,    // answers wait for <deliver> / <deliver1>
  Fail,    // every exchange fails (service stopped)
  Refuse,  // the client refuses Candidates requests
};

// The service and its client. Requests are logged as
//   C:<reading>/<page>  S:<reading>><text>  T:<state>  D:<reading>
// and a synchronous Candidates exchange as Q:<reading>/<page>.
class FakeService final : public ServicePort {
 public:
  FakeService();

  bool EnqueueCandidates(DocumentContext* context, const std::string& reading,
                         uint32_t pageIndex) override;
  bool EnqueueSelection(const std::string& reading,
                        const std::string& candidateUtf8) override;
  bool EnqueueSettings(const InputState& state) override;
  IpcCandidateResponse DefaultCommit(const std::string& reading) override;
  IpcCandidateResponse Candidates(const std::string& reading,
                                  uint32_t pageIndex) override;

  // Delivers queued answers to `core` (oldest first); all or just one.
  void DeliverAll(TextServiceCore& core);
  void DeliverOne(TextServiceCore& core);
  size_t pendingAnswers() const { return pending_.size(); }

  // Takes the request log since the last call, space-separated.
  std::string TakeRequests();

  ServiceBehaviour behaviour = ServiceBehaviour::Answer;
  // Queued, unanswered Candidates requests are superseded by a newer one
  // (their answer becomes the 1223 cancellation), as in the real client.
  bool supersede = false;
  // Candidate pages by reading (UTF-8 romaji). A reading without an entry
  // answers one candidate, the reading itself.
  std::map<std::string, std::vector<std::vector<std::u16string>>> pages;
  // DefaultCommit top candidate by reading; a missing reading is a test
  // error.
  std::map<std::string, std::u16string> defaultCommits;

 private:
  IpcCandidateResponse Answer(const std::string& reading, uint32_t page) const;

  std::deque<CandidatesReady> pending_;
  std::vector<std::string> log_;
};

// The document and the candidate window as the user sees them.
class FakeDocument final : public DocumentPort {
 public:
  void UpdateComposition(DocumentContext* context,
                         std::u16string_view text) override;
  void EndComposition(DocumentContext* context) override;
  void CommitText(DocumentContext* context, std::u16string_view text) override;
  void ShowCandidates(DocumentContext* context,
                      const std::vector<std::u16string>& candidates,
                      size_t selectedIndex, uint32_t pageIndex,
                      uint32_t pageCount) override;
  void HideCandidates() override;
  void SetCandidateSelection(size_t selectedIndex) override;

  // The live composition (UTF-8), empty when none.
  std::string CompositionText() const;
  // "-" when hidden, else "a,b,c @<selected> <page>/<count>" with the page
  // counted from 1.
  std::string WindowText() const;
  // Texts committed since the last call, joined by "|".
  std::string TakeCommits();

  bool composing = false;
  std::u16string composition;
  bool windowVisible = false;
  std::vector<std::u16string> windowCandidates;
  size_t windowSelection = 0;
  uint32_t windowPage = 0;
  uint32_t windowPageCount = 1;
  std::vector<std::u16string> text;  // every commit, in order

 private:
  size_t commitsTaken_ = 0;
};

// What one step of keys did.
struct StepResult {
  std::string passed;  // key tokens whose key-down was not eaten
  std::string composition;
  std::string commits;
  std::string window;
  std::string requests;
  std::string state;  // the settings block, StateText
};

// Wires a TextServiceCore to the fakes and plays key strings:
//   kanji          letters (an upper-case letter is Shift + letter)
//   <Enter> <Space> <Back> <Esc> <Tab> <Up> <Down> <Left> <Right> <PgUp>
//   <PgDn> <Convert> <NonConvert> <Caps> <Kana> <Kanji> <ImeOn> <ImeOff>
//   <Eisu> <Katakana> <Hiragana> <Shift> (Shift tapped alone)
//   <1>..<0> <-> <=> <`> <,> <.> </> <;> <'> <[> <]> <\>  keys by their
//       place on an ANSI keyboard (virtual key and scan code of that key)
//   <vk:XX/YY>     virtual key XX and scan code YY in hex; "+r" appended
//                  inside the brackets sets the repeat bit
//   <P1>..<P10>    preserved key by number
//   modifiers inside brackets: <S-Tab>, <C-a>, <A-`> (Shift, Ctrl, Alt
//   held around the key, with their own key events)
//   <deliver> <deliver1>  hand all / the oldest queued answer to the core
class KeyScenarioDriver {
 public:
  // Activates the core as the glue would; `mapper` must outlive the driver.
  KeyScenarioDriver(const InputState& initial, ServiceBehaviour behaviour,
                    const StringMapper& mapper, bool workerStarted = true,
                    bool messageWindow = true);

  StepResult Play(std::string_view keys);

  FakeKeyStates keys;
  FakeSettings settings;
  FakeService service;
  FakeDocument document;
  TextServiceCore core;
  DocumentContext* context;

 private:
  struct KeyEvent;
  void Press(const KeyEvent& key, std::string_view token, std::string* passed);
  bool Down(uint32_t vk, uint32_t lParam);
  void Up(uint32_t vk, uint32_t lParam);
  void AfterKey();
};

}  // namespace TavioIME::testing

#endif  // TAVIOIME_TESTING_TEXT_SERVICE_TEXT_SERVICE_FAKES_H_
