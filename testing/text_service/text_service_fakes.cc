/*
 * Plays written keystrokes into a real TextServiceCore whose settings, service, document and
 * keyboard state are fakes, and reports what came out as short strings. The driver turns each
 * token into key calls on the core; the core calls back into the fakes, which record what they are
 * asked. Candidate answers wait in a queue and reach the core after each key, or on request when
 * the service is Late. Commits and requests are drained at the end of each Play, while
 * composition, window and settings carry over to the next.
 */
#include "testing/text_service/text_service_fakes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "protocol/service_constants.h"
#include "protocol/utf.h"
#include "text_service/virtual_keys.h"

namespace TavioIME::testing {
namespace {

// Bad UTF-16 becomes a visible marker, so it shows up in the compared text instead of stopping the
// test.
std::string ToUtf8(std::u16string_view text) {
  std::string out;
  if (!Utf16ToUtf8(text, &out)) return "<bad UTF-16>";
  return out;
}

std::u16string Widen(std::string_view text) {
  std::u16string out;
  if (!Utf8ToUtf16(text, &out)) ADD_FAILURE() << "bad UTF-8 " << text;
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

// ---- FakeSettings ----

std::optional<InputState> FakeSettings::ReadState() {
  // Reading opens a closed block when one is available, and counts that as a reopen.
  // ReadStateIfOpen below never opens anything, so a test can tell the two apart by reopenCount.
  if (!open && available) {
    open = true;
    writable = true;
    ++reopenCount;
  }
  if (!open) return std::nullopt;
  return block;
}

std::optional<InputState> FakeSettings::ReadStateIfOpen() {
  if (!open) return std::nullopt;
  return block;
}

bool FakeSettings::WriteState(const InputState& state) {
  if (!open || !writable) return false;
  block = state;
  return true;
}

bool FakeSettings::ReopenWritable() {
  ++reopenCount;
  // Closes the block as well: when nothing is available, a block that was open is open no longer.
  open = available;
  writable = available;
  return available;
}

std::string StateText(const InputState& state) {
  // One mode letter and four numbers: mode 1, full width 0, layout 1, punctuation 0 and upper case
  // 0 give "K0100". The range check keeps the array index valid; a mode outside 0-2 prints as '?'.
  static constexpr char kModes[] = {'H', 'K', 'A'};
  std::string out(1, state.inputMode >= 0 && state.inputMode <= 2
                         ? kModes[state.inputMode]
                         : '?');
  for (int32_t field : {state.fullWidth, state.keyboardLayout,
                        state.punctuationStyle, state.upperCase}) {
    out += std::to_string(field);
  }
  return out;
}

InputState StateFromText(std::string_view text) {
  InputState state;
  // The reverse of StateText for single-digit fields. A text of the wrong length fails the test
  // and yields a default state.
  if (text.size() != 5) {
    ADD_FAILURE() << "bad state text " << text;
    return state;
  }
  // Letters other than K and A read as mode 0.
  state.inputMode = text[0] == 'K' ? 1 : text[0] == 'A' ? 2 : 0;
  state.fullWidth = text[1] - '0';
  state.keyboardLayout = text[2] - '0';
  state.punctuationStyle = text[3] - '0';
  state.upperCase = text[4] - '0';
  return state;
}

// ---- FakeService ----

FakeService::FakeService() = default;

IpcCandidateResponse FakeService::Answer(const std::string& reading,
                                         uint32_t page) const {
  IpcCandidateResponse response;
  if (behaviour == ServiceBehaviour::Fail) {
    response.errorCode = 2;
    response.errorMessage = "failed to connect named pipe";
    return response;
  }
  response.ok = true;
  const auto it = pages.find(reading);
  if (it == pages.end()) {
    // A reading without scripted pages is its own only candidate, whatever page is asked for.
    response.candidates = {Widen(reading)};
    response.pageCount = 1;
  } else {
    response.pageCount = static_cast<uint16_t>(it->second.size());
    // A page past the end still succeeds and reports the page count, but carries no candidates.
    if (page < it->second.size()) response.candidates = it->second[page];
  }
  return response;
}

bool FakeService::EnqueueCandidates(DocumentContext* context,
                                    const std::string& reading,
                                    uint32_t pageIndex) {
  // Logged before the refusal, so TakeRequests also shows requests that were turned away.
  log_.push_back("C:" + reading + "/" + std::to_string(pageIndex));
  if (behaviour == ServiceBehaviour::Refuse) return false;
  if (supersede) {
    IpcCandidateResponse cancelled;
    cancelled.errorCode = kErrorCancelled;
    cancelled.errorMessage = "request superseded by newer input";
    // Waiting answers are replaced in place rather than removed: the core still gets one delivery
    // for each accepted request, in the order they were made. Entries already marked superseded
    // stay as they are.
    for (CandidatesReady& queued : pending_) {
      if (!queued.superseded) {
        queued = MakeCandidatesReady(queued.context, queued.reading,
                                     queued.pageIndex, cancelled);
      }
    }
  }
  // The answer is worked out now, not on delivery, so later changes to pages or behaviour do not
  // alter it.
  pending_.push_back(MakeCandidatesReady(context, reading, pageIndex,
                                         Answer(reading, pageIndex)));
  return true;
}

bool FakeService::EnqueueSelection(const std::string& reading,
                                   const std::string& candidateUtf8) {
  log_.push_back("S:" + reading + ">" + candidateUtf8);
  return true;
}

bool FakeService::EnqueueSettings(const InputState& state) {
  log_.push_back("T:" + StateText(state));
  return true;
}

IpcCandidateResponse FakeService::DefaultCommit(const std::string& reading) {
  log_.push_back("D:" + reading);
  IpcCandidateResponse response;
  if (behaviour == ServiceBehaviour::Fail) {
    response.errorCode = 2;
    response.errorMessage = "failed to connect named pipe";
    return response;
  }
  const auto it = defaultCommits.find(reading);
  if (it == defaultCommits.end()) {
    // Unlike Answer, which echoes unknown readings, this needs a scripted commit for each reading
    // and fails the test without one.
    ADD_FAILURE() << "unexpected DefaultCommit for " << reading;
    return response;
  }
  response.ok = true;
  response.candidates = {it->second};
  return response;
}

IpcCandidateResponse FakeService::Candidates(const std::string& reading,
                                             uint32_t pageIndex) {
  log_.push_back("Q:" + reading + "/" + std::to_string(pageIndex));
  return Answer(reading, pageIndex);
}

// Looks at the queue again after each delivery, so requests the core makes while handling an
// answer are answered too.
void FakeService::DeliverAll(TextServiceCore& core) {
  while (!pending_.empty()) DeliverOne(core);
}

void FakeService::DeliverOne(TextServiceCore& core) {
  if (pending_.empty()) return;
  // Taken off the queue before the core runs: the callback may enqueue or supersede requests,
  // which must not touch the answer being delivered.
  const CandidatesReady ready = std::move(pending_.front());
  pending_.pop_front();
  core.OnCandidatesReady(ready);
}

std::string FakeService::TakeRequests() {
  std::string out = Join(log_, " ");
  log_.clear();
  return out;
}

// ---- FakeDocument ----

void FakeDocument::UpdateComposition(DocumentContext* context,
                                     std::u16string_view text) {
  EXPECT_NE(context, nullptr);
  composing = true;
  // Replaces the whole composition; text is not appended to what was there.
  composition = text;
}

void FakeDocument::EndComposition(DocumentContext* context) {
  EXPECT_NE(context, nullptr);
  composing = false;
  composition.clear();
}

void FakeDocument::CommitText(DocumentContext* context,
                              std::u16string_view committed) {
  EXPECT_NE(context, nullptr);
  EXPECT_FALSE(committed.empty());
  // A commit also ends the composition, so no separate EndComposition is needed to clear it.
  composing = false;
  composition.clear();
  text.emplace_back(committed);
}

void FakeDocument::ShowCandidates(DocumentContext* context,
                                  const std::vector<std::u16string>& candidates,
                                  size_t selectedIndex, uint32_t pageIndex,
                                  uint32_t pageCount) {
  EXPECT_NE(context, nullptr);
  EXPECT_FALSE(candidates.empty());
  windowVisible = true;
  windowCandidates = candidates;
  windowSelection = selectedIndex;
  windowPage = pageIndex;
  windowPageCount = pageCount;
}

// The last contents stay in the fields; WindowText checks the flag and prints "-" for a hidden
// window.
void FakeDocument::HideCandidates() { windowVisible = false; }

void FakeDocument::SetCandidateSelection(size_t selectedIndex) {
  windowSelection = selectedIndex;
}

std::string FakeDocument::CompositionText() const {
  return composing ? ToUtf8(composition) : "";
}

std::string FakeDocument::WindowText() const {
  if (!windowVisible) return "-";
  std::vector<std::string> items;
  for (const std::u16string& candidate : windowCandidates) {
    items.push_back(ToUtf8(candidate));
  }
  // The selection is printed from zero and the page from one: candidates a and b with the second
  // selected on the first of two pages give "a,b @1 1/2".
  return Join(items, ",") + " @" + std::to_string(windowSelection) + " " +
         std::to_string(windowPage + 1) + "/" + std::to_string(windowPageCount);
}

std::string FakeDocument::TakeCommits() {
  std::vector<std::string> parts;
  // Commits stay in text for good; commitsTaken_ marks where the last call stopped, so each commit
  // is returned once.
  for (size_t i = commitsTaken_; i < text.size(); ++i) {
    parts.push_back(ToUtf8(text[i]));
  }
  commitsTaken_ = text.size();
  return Join(parts, "|");
}

// ---- KeyScenarioDriver ----

struct KeyScenarioDriver::KeyEvent {
  uint32_t vk = 0;
  uint8_t scan = 0;
  bool repeat = false;
  bool shift = false;
  bool control = false;
  bool alt = false;
  int preserved = 0;  // 1-10 for a preserved key
};

namespace {

struct NamedKey {
  std::string_view name;
  uint32_t vk;
  uint8_t scan;
};

// Scan codes are those of the keys' places (set 1).
constexpr NamedKey kNamedKeys[] = {
    {"Enter", 0x0D, 0x1C},      {"Space", 0x20, 0x39},
    {"Back", 0x08, 0x0E},       {"Esc", 0x1B, 0x01},
    {"Tab", 0x09, 0x0F},        {"Up", 0x26, 0x48},
    {"Down", 0x28, 0x50},       {"Left", 0x25, 0x4B},
    {"Right", 0x27, 0x4D},      {"PgUp", 0x21, 0x49},
    {"PgDn", 0x22, 0x51},       {"Convert", 0x1C, 0x79},
    {"NonConvert", 0x1D, 0x7B}, {"Caps", 0x14, 0x3A},
    {"Kana", 0x15, 0x70},       {"Kanji", 0x19, 0x29},
    {"ImeOn", 0x16, 0x00},      {"ImeOff", 0x1A, 0x00},
    {"Eisu", 0xF0, 0x3A},       {"Katakana", 0xF1, 0x70},
    {"Hiragana", 0xF2, 0x70},   {"1", 0x31, 0x02},
    {"2", 0x32, 0x03},          {"3", 0x33, 0x04},
    {"4", 0x34, 0x05},          {"5", 0x35, 0x06},
    {"6", 0x36, 0x07},          {"7", 0x37, 0x08},
    {"8", 0x38, 0x09},          {"9", 0x39, 0x0A},
    {"0", 0x30, 0x0B},          {"-", 0xBD, 0x0C},
    {"=", 0xBB, 0x0D},          {"`", 0xC0, 0x29},
    {",", 0xBC, 0x33},          {".", 0xBE, 0x34},
    {"/", 0xBF, 0x35},          {";", 0xBA, 0x27},
    {"'", 0xDE, 0x28},          {"[", 0xDB, 0x1A},
    {"]", 0xDD, 0x1B},          {"\\", 0xDC, 0x2B},
};

constexpr std::string_view kLetterScanRows[] = {"qwertyuiop", "asdfghjkl",
                                                "zxcvbnm"};
constexpr uint8_t kLetterScanStarts[] = {0x10, 0x1E, 0x2C};

// Keys of a row have consecutive scan codes, so the code is the row's start plus the position: 's'
// is at 1 in the second row, giving 0x1E + 1 = 0x1F. Anything but a lower-case letter gives 0.
uint8_t LetterScan(char lower) {
  for (size_t row = 0; row < 3; ++row) {
    const size_t at = kLetterScanRows[row].find(lower);
    if (at != std::string_view::npos) {
      return static_cast<uint8_t>(kLetterScanStarts[row] + at);
    }
  }
  return 0;
}

uint32_t LParam(uint8_t scan, bool alt, bool repeat) {
  // The low 1 is the repeat count. It stays 1 for a held key too, which is marked by kRepeatBit
  // alone.
  uint32_t lParam = 1 | (uint32_t{scan} << vk::kScanCodeShift);
  if (alt) lParam |= vk::kAltDownBit;
  if (repeat) lParam |= vk::kRepeatBit;
  return lParam;
}

uint32_t KeyUpLParam(uint8_t scan, bool alt) {
  // Key-up messages always carry the previous-state and transition bits.
  return LParam(scan, alt, false) | vk::kRepeatBit | (1u << 31);
}

}  // namespace

// The context is the document's address used as an opaque non-null token. The fakes compare it
// with null or pass it on, and must not dereference it as a DocumentContext.
KeyScenarioDriver::KeyScenarioDriver(const InputState& initial,
                                     ServiceBehaviour behaviour,
                                     const StringMapper& mapper,
                                     bool workerStarted, bool messageWindow)
    : core(keys, settings, service, document, mapper),
      context(reinterpret_cast<DocumentContext*>(&document)) {
  // The block and behaviour are set before Activate, so that activation already meets the
  // scenario's settings and service.
  settings.block = initial;
  service.behaviour = behaviour;
  core.Activate(messageWindow, workerStarted);
  // Drops whatever activation requested, so the first Play reports only requests caused by its own
  // keys.
  service.TakeRequests();
}

bool KeyScenarioDriver::Down(uint32_t key, uint32_t lParam) {
  // The real key call follows only when the test call claims the key, and its answer then decides.
  // A key thus counts as eaten only when both calls say so.
  bool eaten = core.OnTestKeyDown(key, lParam);
  if (eaten) eaten = core.OnKeyDown(context, key, lParam);
  AfterKey();
  return eaten;
}

void KeyScenarioDriver::Up(uint32_t key, uint32_t lParam) {
  // Key-up results are not reported; only key-downs and preserved keys can appear in passed.
  if (core.OnTestKeyUp(key, lParam)) (void)core.OnKeyUp(key, lParam);
  AfterKey();
}

void KeyScenarioDriver::AfterKey() {
  // A Late service holds its answers until the script says <deliver> or <deliver1>.
  if (service.behaviour != ServiceBehaviour::Late) service.DeliverAll(core);
}

void KeyScenarioDriver::Press(const KeyEvent& key, std::string_view token,
                              std::string* passed) {
  // Lists tokens the core did not eat, separated by spaces, as keys the application would receive.
  auto notePassed = [&](bool eaten) {
    if (eaten) return;
    if (!passed->empty()) *passed += ' ';
    *passed += token;
  };
  // Preserved keys arrive through their own call, with no key-down or key-up, so modifiers in the
  // token have no effect here.
  if (key.preserved != 0) {
    notePassed(
        core.OnPreservedKey(context, static_cast<PreservedKey>(key.preserved)));
    AfterKey();
    return;
  }
  // Modifiers go down in the order Ctrl, Alt, Shift and come up reversed.
  if (key.control) {
    // Each modifier's state changes before its message is sent, both here and on release, so the
    // core sees the new state while handling that message.
    keys.control = true;
    (void)Down(vk::kControl, LParam(0x1D, false, false));
  }
  if (key.alt) {
    keys.alt = true;
    (void)Down(vk::kMenu, LParam(0x38, true, false));
  }
  if (key.shift) {
    keys.shift = true;
    (void)Down(vk::kShift, LParam(0x2A, key.alt, false));
  }
  // Only the main key's result is noted; what the core does with the modifiers' own key-downs is
  // ignored.
  notePassed(Down(key.vk, LParam(key.scan, key.alt, key.repeat)));
  Up(key.vk, KeyUpLParam(key.scan, key.alt));
  if (key.shift) {
    keys.shift = false;
    // Alt is still held when Shift comes up, so this message carries the Alt bit. Alt's own key-up
    // and that of Ctrl come after it is cleared and do not.
    Up(vk::kShift, KeyUpLParam(0x2A, key.alt));
  }
  if (key.alt) {
    keys.alt = false;
    Up(vk::kMenu, KeyUpLParam(0x38, false));
  }
  if (key.control) {
    keys.control = false;
    Up(vk::kControl, KeyUpLParam(0x1D, false));
  }
}

// Reads a script of bare letters and <...> tokens, with spaces ignored: "ka<Space><S-Left>"
// presses K, A, Space and Shift+Left. The results describe the state after the last key, plus all
// commits and requests since the previous Play.
StepResult KeyScenarioDriver::Play(std::string_view keysText) {
  StepResult result;
  size_t pos = 0;
  while (pos < keysText.size()) {
    const char c = keysText[pos];
    if (c == ' ') {
      ++pos;
      continue;
    }
    if (c != '<') {
      KeyEvent key;
      const char lower = static_cast<char>(std::tolower(c));
      if (lower < 'a' || lower > 'z') {
        // Digits and punctuation are not accepted bare; they are written as tokens such as <1> or
        // <->.
        ADD_FAILURE() << "bad key character " << c;
        ++pos;
        continue;
      }
      // Virtual-key codes of letters are their upper-case ASCII codes, and an upper-case letter
      // means Shift: 'K' gives key 0x4B, scan code 0x25 and shift.
      key.vk = static_cast<uint32_t>(std::toupper(c));
      key.scan = LetterScan(lower);
      key.shift = std::isupper(static_cast<unsigned char>(c)) != 0;
      Press(key, std::string_view(&keysText[pos], 1), &result.passed);
      ++pos;
      continue;
    }
    // The name may itself be '>' only in "<>>", which no key uses.
    const size_t close = keysText.find('>', pos + 2);
    if (close == std::string_view::npos) {
      // Nothing after the '<' can be parsed, so playing stops, but the results so far are still
      // collected.
      ADD_FAILURE() << "unclosed key in " << keysText;
      break;
    }
    const std::string_view token = keysText.substr(pos, close + 1 - pos);
    std::string_view name = keysText.substr(pos + 1, close - pos - 1);
    // Moves past the token before it is examined, so each continue below goes on to the next one.
    pos = close + 1;
    if (name == "deliver") {
      service.DeliverAll(core);
      continue;
    }
    if (name == "deliver1") {
      service.DeliverOne(core);
      continue;
    }
    KeyEvent key;
    // Prefixes may be stacked, as in <C-S-Left>. The length test leaves at least one character for
    // the key, so <S--> is Shift with the minus key.
    while (name.size() > 2 && name[1] == '-' &&
           (name[0] == 'S' || name[0] == 'C' || name[0] == 'A')) {
      (name[0] == 'S'   ? key.shift
       : name[0] == 'C' ? key.control
                        : key.alt) = true;
      name.remove_prefix(2);
    }
    // Marks an auto-repeat: <Back+r> sends one key-down with the repeat bit, then a key-up.
    if (name.ends_with("+r")) {
      key.repeat = true;
      name.remove_suffix(2);
    }
    // Shift tapped alone is handled here, because Press treats Shift as a modifier around another
    // key.
    if (name == "Shift") {
      keys.shift = true;
      const bool eaten = Down(vk::kShift, LParam(0x2A, false, false));
      keys.shift = false;
      Up(vk::kShift, KeyUpLParam(0x2A, false));
      if (!eaten) result.passed += std::string(token);
      continue;
    }
    bool found = false;
    // Raw form with two hex digits each for key and scan code: <vk:41/1E> gives key 0x41 and scan
    // code 0x1E.
    if (name.starts_with("vk:") && name.size() == 8 && name[5] == '/') {
      key.vk = static_cast<uint32_t>(
          std::strtoul(std::string(name.substr(3, 2)).c_str(), nullptr, 16));
      key.scan = static_cast<uint8_t>(
          std::strtoul(std::string(name.substr(6, 2)).c_str(), nullptr, 16));
      found = true;
    } else if (name.size() >= 2 && name[0] == 'P' &&
               std::isdigit(static_cast<unsigned char>(name[1]))) {
      // The digit test above keeps PgUp and PgDn out of this branch. <P7> is preserved key 7;
      // <P11> is out of range and reported as unknown.
      key.preserved = std::atoi(std::string(name.substr(1)).c_str());
      found = key.preserved >= 1 && key.preserved <= 10;
    } else if (name.size() == 1 &&
               std::isalpha(static_cast<unsigned char>(name[0]))) {
      // Case carries no Shift inside brackets: <C-K> and <C-k> are the same key, and Shift needs
      // the S- prefix.
      const char lower = static_cast<char>(std::tolower(name[0]));
      key.vk = static_cast<uint32_t>(std::toupper(lower));
      key.scan = LetterScan(lower);
      found = true;
    } else {
      // Names match exactly, including case.
      for (const NamedKey& named : kNamedKeys) {
        if (named.name == name) {
          key.vk = named.vk;
          key.scan = named.scan;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      // An unknown key fails the test but is skipped, so the rest of the script still plays.
      ADD_FAILURE() << "unknown key " << token;
      continue;
    }
    Press(key, token, &result.passed);
  }
  // Composition, window and state are snapshots and repeat in the next result if nothing changes;
  // commits and requests are emptied by being taken.
  result.composition = document.CompositionText();
  result.commits = document.TakeCommits();
  result.window = document.WindowText();
  result.requests = service.TakeRequests();
  result.state = StateText(settings.block);
  return result;
}

}  // namespace TavioIME::testing
