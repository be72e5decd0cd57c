/*
 * Turns key events into edits of the romaji reading, commits, candidate requests and settings
 * changes, with keys, settings, service and document reached through ports. OnTestKeyDown and
 * OnKeyDown share IsKeyEaten; OnKeyDown then tries mode keys, direct input and composition keys in
 * a fixed order. An edit of romajiBuffer_ goes through StartEdit, UpdateComposition and
 * RequestCandidates, and the answer arrives later in OnCandidatesReady, which drops it unless
 * reading and page still match. Without a worker LocalCandidates offers the reading's own text
 * instead. A commit of the reading ends in ResetComposition.
 */
#include "text_service/text_service_core.h"

#include <algorithm>
#include <utility>

#include "protocol/service_constants.h"
#include "protocol/utf.h"
#include "text_service/character_conversion.h"
#include "text_service/virtual_keys.h"

namespace TavioIME {
namespace {

constexpr uint8_t kScanHankakuZenkaku = 0x29;  // JIS 半角/全角, ANSI `~
constexpr uint8_t kScanSemicolon = 0x27;
constexpr uint8_t kScanMinus = 0x0C;

int32_t Flip(int32_t value) { return value == 0 ? 1 : 0; }

bool IsMode(const InputState& state, InputMode mode) {
  return state.inputMode == static_cast<int32_t>(mode);
}

void SetMode(InputState* state, InputMode mode) {
  state->inputMode = static_cast<int32_t>(mode);
}

}  // namespace

CandidatesReady MakeCandidatesReady(DocumentContext* context,
                                    std::string reading, uint32_t pageIndex,
                                    const IpcCandidateResponse& response) {
  CandidatesReady ready;
  ready.context = context;
  ready.reading = std::move(reading);
  ready.pageIndex = pageIndex;
  ready.pageCount = response.pageCount;
  ready.candidates = response.candidates;
  // An ok answer with an empty list is a failure too. A cancelled one sets both flags, so
  // OnCandidatesReady has to test superseded first.
  ready.failed = !(response.ok && !response.candidates.empty());
  ready.superseded = !response.ok && response.errorCode == kErrorCancelled;
  return ready;
}

TextServiceCore::TextServiceCore(KeyStatePort& keys, SettingsPort& settings,
                                 ServicePort& service, DocumentPort& document,
                                 const StringMapper& mapper)
    : keys_(keys),
      settings_(settings),
      service_(service),
      document_(document),
      mapper_(mapper) {}

void TextServiceCore::Activate(bool messageWindowCreated, bool workerStarted) {
  cachedState_ = CurrentState();
  messageWindow_ = messageWindowCreated;
  // The worker is only started when its answers have a window to go to.
  workerRunning_ = messageWindowCreated && workerStarted;
  serviceReachable_ = workerRunning_;
  if (workerRunning_) ApplyInputState(CurrentState());
}

void TextServiceCore::Deactivate() {
  workerRunning_ = false;
  messageWindow_ = false;
  ResetComposition();
  shiftDown_ = false;
  shiftCombined_ = false;
  altDown_ = false;
  serviceReachable_ = false;
}

// ---- Terms ----

bool TextServiceCore::ShiftHeld() { return shiftDown_ || keys_.IsShiftDown(); }

// Any one of three sources is enough: the press tracked by the key sink, the key state port, or
// the Alt bit of this key message.
bool TextServiceCore::AltHeld(uint32_t lParam) {
  return altDown_ || keys_.IsAltDown() || (lParam & vk::kAltDownBit) != 0;
}

InputState TextServiceCore::CurrentState() {
  // Settings are read anew at each call, so a change made elsewhere takes effect on the next key;
  // the last known state stands in while they cannot be read.
  if (std::optional<InputState> state = settings_.ReadState()) {
    cachedState_ = *state;
    return *state;
  }
  return cachedState_;
}

std::u16string TextServiceCore::DisplayText() {
  return ::TavioIME::DisplayText(romajiBuffer_, CurrentState(), mapper_);
}

std::u16string TextServiceCore::CommitText(std::string_view romaji) {
  return ::TavioIME::CommitText(romaji, CurrentState(), mapper_);
}

std::u16string TextServiceCore::CharacterForKey(uint32_t key, uint32_t lParam) {
  const bool shiftHeld = ShiftHeld();
  return ::TavioIME::CharacterForKey(key, lParam, CurrentState(), shiftHeld,
                                     charLayoutIsAnsi_ == 1, mapper_);
}

bool TextServiceCore::IsToggleKey(uint32_t key, uint32_t lParam,
                                  const InputState& state) const {
  // Only layout 0 has toggle keys. The three codes tested next count with any scan code; those
  // after them must come from the key at scan code 0x29.
  if (state.keyboardLayout != 0) return false;
  if (key == vk::kKanji || key == vk::kOemAuto || key == vk::kOemEnlw) {
    return true;
  }
  return (key == vk::kOem3 || key == vk::kOemAttn || key == vk::kImeOn ||
          key == vk::kImeOff) &&
         vk::ScanCodeOf(lParam) == kScanHankakuZenkaku;
}

bool TextServiceCore::IsLayoutChord(uint32_t key, uint32_t lParam) {
  if (!AltHeld(lParam)) return false;
  const uint8_t scan = vk::ScanCodeOf(lParam);
  // A known scan code decides; the virtual key is looked at only when the message carries none.
  return scan == kScanSemicolon ||
         (scan == 0 && (key == vk::kOem1 || key == vk::kOemPlus));
}

bool TextServiceCore::IsHyphenKey(uint32_t key, uint32_t lParam) {
  if (ShiftHeld()) return false;
  const uint8_t scan = vk::ScanCodeOf(lParam);
  return scan == kScanMinus || (scan == 0 && key == vk::kOemMinus);
}

// ---- Key classification ----

bool TextServiceCore::IsKeyEaten(uint32_t key, uint32_t lParam) {
  // The order matters: Control leaves every key to the application, Alt leaves all but the mode
  // keys.
  if (keys_.IsControlDown()) return false;
  const bool modeKey = IsModeKey(key, lParam);
  if (AltHeld(lParam) && !modeKey) return false;
  if (modeKey) return true;
  if (key == vk::kShift || key == vk::kSpace || vk::IsLetter(key)) return true;
  if (IsSymbolKey(key)) {
    // While composing in a kana mode the digits that select no candidate
    // go to the application.
    const bool passingDigit = key == vk::k0 || (key >= vk::k6 && key <= vk::k9);
    // Composing かんじ in hiragana mode, an unshifted 7 is let through, while 3 is eaten and picks
    // the third candidate.
    return !(!IsMode(CurrentState(), InputMode::Alphanumeric) && composing() &&
             !ShiftHeld() && passingDigit);
  }
  if (!composing()) return false;
  if (IsHyphenKey(key, lParam)) return true;
  switch (key) {
    case vk::kBack:
    case vk::kTab:
    case vk::kReturn:
    case vk::kEscape:
    case vk::kUp:
    case vk::kRight:
    case vk::kDown:
      return true;
    default:
      break;
  }
  if (key >= vk::k1 && key <= vk::k5) return true;
  const int page = ClassifyPageKey(key);
  return page == 1 || page == 2;
}

// Has to accept every key that HandleModeKey should act on, since OnKeyDown returns early for keys
// that IsKeyEaten refuses.
bool TextServiceCore::IsModeKey(uint32_t key, uint32_t lParam) {
  switch (key) {
    case vk::kCapital:
    case vk::kImeOn:
    case vk::kKanji:
    case vk::kImeOff:
    case vk::kOemAttn:
    case vk::kKana:
    case vk::kOemFinish:
    case vk::kOemCopy:
    case vk::kConvert:
    case vk::kNonConvert:
      return true;
    default:
      break;
  }
  if (CurrentState().keyboardLayout == 0) {
    if (key == vk::kOemAuto || key == vk::kOemEnlw) return true;
    if (key == vk::kOem3 && vk::ScanCodeOf(lParam) == kScanHankakuZenkaku) {
      return true;
    }
  }
  if (key == vk::kOem3 && AltHeld(lParam)) return true;
  return IsLayoutChord(key, lParam);
}

// 1 is the previous page, 2 the next, 3 a comma or period meant as punctuation, 0 any other key.
// With 3 pages an unshifted comma gives 1; with a single page and an ordinary reading it gives 3.
int TextServiceCore::ClassifyPageKey(uint32_t key) {
  if (key == vk::kPrior) return 1;
  if (key == vk::kNext) return 2;
  if (key == vk::kOemComma || key == vk::kOemPeriod) {
    if (!ShiftHeld() && (pageCount_ > 1 || IsSpecialCommand(romajiBuffer_))) {
      return key == vk::kOemComma ? 1 : 2;
    }
    return 3;
  }
  return 0;
}

// ---- Mode keys ----

bool TextServiceCore::HandleModeKey(DocumentContext* context, uint32_t key,
                                    uint32_t lParam, InputState state) {
  // state is a copy that the branches below edit; it takes effect only through ApplyInputState at
  // the end. False means the key is no mode key and OnKeyDown goes on with it.
  const bool toggleKey = IsToggleKey(key, lParam, state);
  // Holding 半角/全角 down must switch once, not flicker.
  if (toggleKey && vk::IsRepeat(lParam)) return true;

  // True redraws the open reading in the new mode; false commits it in the old one first.
  bool keepComposition = false;
  if (key == vk::kConvert) {
    if (composing()) {
      if (candidates_.empty()) {
        RefreshComposition(context);
      } else {
        // Wraps within the page: with 5 candidates, index 4 goes to 0. Unlike MoveSelection it
        // neither skips empty candidates nor turns the page.
        selectedIndex_ =
            selectedIndex_ + 1 >= candidates_.size() ? 0 : selectedIndex_ + 1;
        navigating_ = true;
        document_.SetCandidateSelection(selectedIndex_);
        ShowCandidates(context, candidates_);
      }
      return true;
    }
    // Outside a composition the key only leads out of alphanumeric mode; in a kana mode it is
    // swallowed without effect.
    if (!IsMode(state, InputMode::Alphanumeric)) return true;
    SetMode(&state, InputMode::Hiragana);
  } else if (key == vk::kNonConvert) {
    // Cycles full-width katakana, half-width katakana, hiragana; from any mode but katakana it
    // starts at full-width katakana.
    if (!IsMode(state, InputMode::Katakana)) {
      SetMode(&state, InputMode::Katakana);
      state.fullWidth = 1;
    } else if (state.fullWidth != 0) {
      state.fullWidth = 0;
    } else {
      SetMode(&state, InputMode::Hiragana);
      state.fullWidth = 0;
    }
    keepComposition = true;
  } else if (key == vk::kCapital) {
    // Alone it flips the letter case and commits the reading; with Shift or Alt it flips the width
    // and keeps the reading.
    if (!ShiftHeld() && !AltHeld(lParam)) {
      state.upperCase = Flip(state.upperCase);
    } else {
      state.fullWidth = Flip(state.fullWidth);
      keepComposition = true;
    }
    keys_.ResetCapsLockToggle();
  } else if (IsLayoutChord(key, lParam)) {
    state.keyboardLayout = Flip(state.keyboardLayout);
  } else if (key == vk::kOem3 && AltHeld(lParam)) {
    SetMode(&state, IsMode(state, InputMode::Alphanumeric)
                        ? InputMode::Hiragana
                        : InputMode::Alphanumeric);
  } else if (key == vk::kImeOn) {
    // Sets the mode instead of flipping it, and is tested before toggleKey, so repeated presses
    // stay in hiragana.
    SetMode(&state, InputMode::Hiragana);
  } else if (key == vk::kImeOff) {
    SetMode(&state, InputMode::Alphanumeric);
  } else if (key == vk::kKanji || key == vk::kOemAttn || toggleKey) {
    SetMode(&state, IsMode(state, InputMode::Alphanumeric)
                        ? InputMode::Hiragana
                        : InputMode::Alphanumeric);
  } else if (key == vk::kOemCopy) {
    SetMode(&state, InputMode::Hiragana);
    keepComposition = true;
  } else if (key == vk::kOemFinish) {
    SetMode(&state, InputMode::Katakana);
    state.fullWidth = 1;
    keepComposition = true;
  } else if (key == vk::kKana) {
    SetMode(&state, IsMode(state, InputMode::Katakana) ? InputMode::Hiragana
                                                       : InputMode::Katakana);
    keepComposition = true;
  } else {
    return false;
  }

  if (context != nullptr && composing()) {
    if (keepComposition) {
      // Applied first, because RefreshComposition reads the mode back through CurrentState.
      ApplyInputState(state);
      RefreshComposition(context);
    } else {
      // The text typed so far is committed as it stands in the old mode.
      CommitString(context, CommitText(romajiBuffer_));
      ResetComposition();
      document_.HideCandidates();
      // Only after the commit, because CommitText reads the mode through CurrentState as well.
      ApplyInputState(state);
    }
  } else {
    ApplyInputState(state);
  }
  return true;
}

// ---- Key sink ----

void TextServiceCore::OnSetFocus(bool foreground) {
  if (!foreground) {
    // The release may go to another window; a Shift still marked as held would then change later
    // keys.
    shiftDown_ = false;
    shiftCombined_ = false;
  }
}

bool TextServiceCore::OnTestKeyDown(uint32_t key, uint32_t lParam) {
  if (key == vk::kMenu) altDown_ = true;
  // Noted here as well as in OnKeyDown, because a key that is not eaten may be seen only in the
  // test.
  if (shiftDown_ && key != vk::kShift) shiftCombined_ = true;
  return IsKeyEaten(key, lParam);
}

bool TextServiceCore::OnTestKeyUp(uint32_t key, uint32_t lParam) {
  if (key == vk::kMenu) altDown_ = false;
  if (key == vk::kShift && shiftDown_) return true;
  return IsModeKey(key, lParam);
}

// A Shift pressed and released alone flips the punctuation style. If A is typed in between,
// shiftCombined_ is true at the release and the style stays.
bool TextServiceCore::OnKeyUp(uint32_t key, uint32_t lParam) {
  if (key == vk::kMenu) altDown_ = false;
  if (key != vk::kShift) return IsModeKey(key, lParam);
  if (!shiftDown_) return false;
  const bool combined = shiftCombined_;
  shiftDown_ = false;
  shiftCombined_ = false;
  if (!combined) {
    InputState state = CurrentState();
    state.punctuationStyle = Flip(state.punctuationStyle);
    ApplyInputState(state);
  }
  return true;
}

bool TextServiceCore::OnKeyDown(DocumentContext* context, uint32_t key,
                                uint32_t lParam) {
  if (context == nullptr) return false;
  if (key == vk::kMenu) altDown_ = true;
  if (key == vk::kShift) {
    shiftDown_ = true;
    shiftCombined_ = false;
    return true;
  }
  if (!IsKeyEaten(key, lParam)) return false;
  if (shiftDown_) shiftCombined_ = true;

  const InputState state = CurrentState();
  if (HandleModeKey(context, key, lParam, state)) return true;
  // CharacterForKey reads this, so it is set before any branch that needs the text of a key.
  charLayoutIsAnsi_ = state.keyboardLayout == 1 ? 1 : 0;

  if (IsMode(state, InputMode::Alphanumeric) &&
      (vk::IsLetter(key) || IsSymbolKey(key))) {
    CommitString(context, CharacterForKey(key, lParam));
    return true;
  }
  if (!composing() && IsSymbolKey(key)) {
    const std::u16string text = CharacterForKey(key, lParam);
    if (text.empty()) return false;
    CommitString(context, text);
    return true;
  }
  if (!composing() && key == vk::kSpace) {
    std::u16string text = CharacterForKey(vk::kSpace, lParam);
    if (text.empty()) {
      text = mapper_.MapString(u" ", CurrentState().fullWidth == 1
                                         ? kLcmapFullWidth
                                         : kLcmapHalfWidth);
    }
    CommitString(context, text);
    return true;
  }
  if (key == vk::kBack && composing()) {
    Backspace();
    StartEdit();
    document_.HideCandidates();
    if (composing()) {
      UpdateComposition(context);
      RequestCandidates(context);
    } else {
      ResetComposition();
      document_.EndComposition(context);
    }
    return true;
  }
  if (key == vk::kEscape) {
    ResetComposition();
    document_.EndComposition(context);
    document_.HideCandidates();
    return true;
  }
  if (composing() && IsHyphenKey(key, lParam)) {
    romajiBuffer_.push_back('-');
    StartEdit();
    document_.HideCandidates();
    UpdateComposition(context);
    RequestCandidates(context);
    return true;
  }
  if (composing() && !ShiftHeld() && key >= vk::k1 && key <= vk::k5) {
    // candidates_ still holds the old page, so a digit now would pick from the wrong list; it is
    // swallowed.
    if (pageRequestPending_) return true;
    const size_t i = key - vk::k1;
    std::u16string text;
    if (i < candidates_.size()) {
      LearnSelection(candidates_[i]);
      text = CandidateText(candidates_[i]);
    } else {
      text = DisplayText();
    }
    CommitAndReset(context, text);
    return true;
  }
  if (composing() && (key == vk::kUp || key == vk::kDown || key == vk::kTab)) {
    int direction = key == vk::kUp ? -1 : 1;
    if (key == vk::kTab && ShiftHeld()) direction = -1;
    MoveSelection(context, direction);
    return true;
  }
  // A comma or period first tries to convert: if the service's top candidate for かんじ is 漢字, 漢字 is
  // committed with the mark after it. If there is no answer, or it equals the reading's own text,
  // the key falls through to paging and then to the symbol branch.
  if (composing() && !ShiftHeld() && !IsSpecialCommand(romajiBuffer_) &&
      (key == vk::kOemComma || key == vk::kOemPeriod) && workerRunning_ &&
      serviceReachable_) {
    const std::u16string display = CommitText(romajiBuffer_);
    if (std::optional<std::u16string> top = RequestDefaultCommit()) {
      const std::u16string punct = CharacterForKey(key, lParam);
      if (!top->empty() && !punct.empty() && *top != display) {
        CommitAndReset(context, *top + punct);
        return true;
      }
    }
  }
  if (composing()) {
    const int page = ClassifyPageKey(key);
    if (page == 1 || page == 2) return PageKey(context, page == 1 ? -1 : 1);
  }
  if (composing() && IsSymbolKey(key)) {
    const std::u16string punct = CharacterForKey(key, lParam);
    if (punct.empty()) return false;
    CommitAndReset(context, CommitText(romajiBuffer_) + punct);
    return true;
  }
  if (composing() &&
      (key == vk::kReturn || key == vk::kSpace || key == vk::kRight)) {
    CommitRule(context, key);
    return true;
  }
  if (vk::IsLetter(key)) {
    // Letter key codes equal the upper-case ASCII letters: 0x41 plus 0x20 is 0x61, a. With Shift
    // the capital goes into the reading.
    romajiBuffer_.push_back(static_cast<char>(ShiftHeld() ? key : key + 0x20));
    StartEdit();
    document_.HideCandidates();
    UpdateComposition(context);
    RequestCandidates(context);
    return true;
  }
  return false;
}

bool TextServiceCore::OnPreservedKey(DocumentContext* context,
                                     PreservedKey key) {
  InputState state = settings_.ReadStateIfOpen().value_or(cachedState_);
  switch (key) {
    case PreservedKey::OemAuto:
    case PreservedKey::OemEnlw:
      if (state.keyboardLayout != 0) return false;
      // The made-up lParam holds only the scan code, so the press is not taken for a repeat.
      return HandleModeKey(
          context, key == PreservedKey::OemAuto ? vk::kOemAuto : vk::kOemEnlw,
          uint32_t{kScanHankakuZenkaku} << vk::kScanCodeShift, state);
    case PreservedKey::AltOem1:
    case PreservedKey::AltOemPlus:
      // The layout flips here and not in HandleModeKey, whose IsLayoutChord needs Alt to be seen
      // as held. The reading is committed first, as in HandleModeKey.
      if (context != nullptr && composing()) {
        CommitString(context, CommitText(romajiBuffer_));
        ResetComposition();
        document_.HideCandidates();
      }
      state.keyboardLayout = Flip(state.keyboardLayout);
      cachedState_ = state;
      WriteSettings(state);
      if (workerRunning_) service_.EnqueueSettings(state);
      return true;
    default:
      break;
  }
  for (const PreservedKeyInfo& info : kPreservedKeys) {
    if (info.id == key)
      return HandleModeKey(context, info.virtualKey, 0, state);
  }
  return false;
}

// The composition is already over in the document, so only the state and the list are cleared,
// without a call to EndComposition.
void TextServiceCore::OnCompositionTerminated() {
  ResetComposition();
  document_.HideCandidates();
}

// ---- Editing helpers ----

void TextServiceCore::StartEdit() {
  // Needed after each change of the reading: the list, page and selection belong to the old one,
  // and a navigating_ left true would make CommitRule take a row the user did not choose.
  pageIndex_ = 0;
  pageCount_ = 1;
  selectedIndex_ = 0;
  navigating_ = false;
  candidates_.clear();
  candidatesAnswered_ = false;
}

// Removes the last kana with its letters where it can, not just one letter. The reading must not
// be empty, or size() - 1 would wrap.
void TextServiceCore::Backspace() {
  if (romajiBuffer_.size() == 1 || IsCommandReading(romajiBuffer_)) {
    romajiBuffer_.pop_back();
    return;
  }
  const std::u16string full = RomajiToKana(romajiBuffer_);
  // Looks for the longest shorter spelling whose kana are a true beginning of the full text. For
  // kaki, かき, the prefix ka gives か, which is shorter and matches, so it qualifies. If none does,
  // the whole reading goes.
  for (size_t n = romajiBuffer_.size() - 1; n >= 1; --n) {
    const std::u16string kana =
        RomajiToKana(std::string_view(romajiBuffer_).substr(0, n));
    if (kana.size() < full.size() &&
        std::u16string_view(full).starts_with(kana)) {
      romajiBuffer_.resize(n);
      return;
    }
  }
  romajiBuffer_.clear();
}

void TextServiceCore::CommitAndReset(DocumentContext* context,
                                     std::u16string_view text) {
  CommitString(context, text);
  ResetComposition();
  document_.HideCandidates();
}

// Waits for the service's answer. A failed or empty one marks the service unreachable, so later
// keys skip this wait until OnCandidatesReady gets a good answer.
std::optional<std::u16string> TextServiceCore::RequestDefaultCommit() {
  const IpcCandidateResponse response = service_.DefaultCommit(romajiBuffer_);
  if (!response.ok || response.candidates.empty()) {
    serviceReachable_ = false;
    return std::nullopt;
  }
  return CandidateText(response.candidates.front());
}

bool TextServiceCore::FetchFirstPage() {
  const IpcCandidateResponse response = service_.Candidates(romajiBuffer_, 0);
  if (!response.ok || response.candidates.empty()) {
    serviceReachable_ = false;
    return false;
  }
  TakeAnswer(response.candidates, response.pageCount);
  pageIndex_ = 0;
  selectedIndex_ = FirstNonEmptyCandidate();
  return true;
}

void TextServiceCore::TakeAnswer(const std::vector<std::u16string>& candidates,
                                 uint16_t pageCount) {
  candidates_ = candidates;
  candidatesAnswered_ = true;
  // Kept at 1 or more for the page arithmetic and the display.
  pageCount_ = pageCount == 0 ? 1 : pageCount;
}

// 0 is also the result for an empty list or one with only empty texts, so CommitRule checks the
// index against the size.
uint64_t TextServiceCore::FirstNonEmptyCandidate() const {
  for (size_t i = 0; i < candidates_.size(); ++i) {
    if (!candidates_[i].empty()) return i;
  }
  return 0;
}

void TextServiceCore::CommitRule(DocumentContext* context, uint32_t key) {
  // The selection will change with the page on its way, so the key is dropped.
  if (pageRequestPending_) return;
  enum class Choice { Top, Display, Selected };
  const std::u16string display = CommitText(romajiBuffer_);
  std::u16string top;
  // Return without navigation takes the service's top candidate, or the reading's own text when
  // the service gives no answer. Space takes the top only if it differs from that text. After
  // navigation, and for Right, the selected candidate counts.
  Choice choice = Choice::Selected;
  if (key == vk::kReturn && !navigating_) {
    choice = Choice::Display;
    if (workerRunning_ && serviceReachable_) {
      if (std::optional<std::u16string> answer = RequestDefaultCommit()) {
        top = std::move(*answer);
        choice = top.empty() ? Choice::Selected : Choice::Top;
      }
    }
  } else if (key == vk::kSpace && !navigating_) {
    if (workerRunning_ && serviceReachable_) {
      if (std::optional<std::u16string> answer = RequestDefaultCommit()) {
        top = std::move(*answer);
        if (!top.empty() && top != display) choice = Choice::Top;
      }
    }
  }
  std::u16string text;
  switch (choice) {
    case Choice::Top:
      text = top;
      break;
    case Choice::Display:
      text = display;
      break;
    case Choice::Selected:
      // Typed faster than the service answered: the list is still the kana
      // placeholder (or an older reading's), and committing it would give
      // かんじ where the user asked for 漢字. Unless the user chose from
      // what was shown, the answer is asked for now.
      if (!candidatesAnswered_ && !navigating_ && workerRunning_ &&
          serviceReachable_) {
        (void)FetchFirstPage();
      }
      // LearnSelection needs the reading, so it runs before CommitAndReset clears it.
      if (selectedIndex_ < candidates_.size()) {
        LearnSelection(candidates_[selectedIndex_]);
        text = CandidateText(candidates_[selectedIndex_]);
      } else {
        text = display;
      }
      break;
  }
  CommitAndReset(context, text);
}

bool TextServiceCore::PageKey(DocumentContext* context, int direction) {
  if (pageRequestPending_) return true;
  // Going forward from page index 2 of 3, 2 + 1 < 3 fails and nothing is requested; the key is
  // eaten all the same.
  if (direction < 0 ? pageIndex_ > 0 : pageIndex_ + 1 < pageCount_) {
    navigating_ = true;
    pageRequestPending_ = true;
    // Moved before the answer comes, because OnCandidatesReady accepts only an answer for the page
    // in pageIndex_.
    pageIndex_ = direction < 0 ? pageIndex_ - 1 : pageIndex_ + 1;
    selectLastOnArrival_ = false;
    RequestCandidates(context);
  }
  return true;
}

void TextServiceCore::MoveSelection(DocumentContext* context, int direction) {
  // Set even if nothing moves: from now on CommitRule takes the selected row.
  navigating_ = true;
  if (pageRequestPending_) return;
  const size_t size = candidates_.size();
  if (direction < 0) {
    // From index 2 this tests 1, then 0. The min keeps the start inside a list that is shorter
    // than the selection.
    for (size_t i = std::min<uint64_t>(selectedIndex_, size); i-- > 0;) {
      if (!candidates_[i].empty()) {
        selectedIndex_ = i;
        document_.SetCandidateSelection(selectedIndex_);
        return;
      }
    }
    if (pageIndex_ > 0) {
      pageIndex_ -= 1;
      selectedIndex_ = 0;
      // Going up past the first row lands on the last candidate of the previous page, which is
      // known only on arrival.
      pageRequestPending_ = true;
      selectLastOnArrival_ = true;
      RequestCandidates(context);
      return;
    }
  } else {
    for (uint64_t i = selectedIndex_ + 1; i < size; ++i) {
      if (!candidates_[i].empty()) {
        selectedIndex_ = i;
        document_.SetCandidateSelection(selectedIndex_);
        return;
      }
    }
    if (pageIndex_ + 1 < pageCount_) {
      pageIndex_ += 1;
      selectedIndex_ = 0;
      pageRequestPending_ = true;
      selectLastOnArrival_ = false;
      RequestCandidates(context);
      return;
    }
  }
  document_.SetCandidateSelection(selectedIndex_);
}

// ---- Operations ----

void TextServiceCore::ResetComposition() {
  // Clears state only; ending the composition and hiding the list are left to the caller.
  romajiBuffer_.clear();
  candidates_.clear();
  candidatesAnswered_ = false;
  pageIndex_ = 0;
  pageCount_ = 1;
  selectedIndex_ = 0;
  navigating_ = false;
  pageRequestPending_ = false;
  selectLastOnArrival_ = false;
}

void TextServiceCore::UpdateComposition(DocumentContext* context) {
  if (context != nullptr) document_.UpdateComposition(context, DisplayText());
}

void TextServiceCore::CommitString(DocumentContext* context,
                                   std::u16string_view text) {
  if (context != nullptr && !text.empty()) document_.CommitText(context, text);
}

void TextServiceCore::ShowCandidates(DocumentContext* context,
                                     const std::vector<std::u16string>& list) {
  if (context == nullptr || list.empty()) {
    document_.HideCandidates();
    return;
  }
  document_.ShowCandidates(context, list, selectedIndex_, pageIndex_,
                           pageCount_ == 0 ? 1 : pageCount_);
}

void TextServiceCore::RequestCandidates(DocumentContext* context) {
  if (context == nullptr || !composing()) return;
  // The answer comes through the message window, so worker and window are both needed. A refused
  // request falls back to the local candidate at once.
  if (messageWindow_ && workerRunning_) {
    if (!service_.EnqueueCandidates(context, romajiBuffer_, pageIndex_)) {
      LocalCandidates(context, romajiBuffer_);
    }
    return;
  }
  LocalCandidates(context, romajiBuffer_);
}

void TextServiceCore::OnCandidatesReady(const CandidatesReady& ready) {
  // A superseded request always has a newer one queued behind it, whose
  // answer is the one to show; taking the cancellation for a failure would
  // switch the service off for DefaultCommit for no reason.
  if (ready.superseded) return;
  // An answer for ka that comes when the reading is already kan is dropped, as is one for a page
  // no longer wanted.
  if (ready.reading != romajiBuffer_ || ready.pageIndex != pageIndex_) return;
  if (ready.failed) {
    LocalCandidates(ready.context, ready.reading);
    return;
  }
  serviceReachable_ = true;
  TakeAnswer(ready.candidates, ready.pageCount);
  auto lastNonEmpty = [this]() -> uint64_t {
    for (size_t i = candidates_.size(); i-- > 0;) {
      if (!candidates_[i].empty()) return i;
    }
    return 0;
  };
  // After a page turn the selection starts at the first or last filled row. Otherwise the current
  // row is kept as long as it still holds text.
  if (pageRequestPending_) {
    selectedIndex_ =
        selectLastOnArrival_ ? lastNonEmpty() : FirstNonEmptyCandidate();
  } else if (selectedIndex_ >= candidates_.size() ||
             candidates_[selectedIndex_].empty()) {
    selectedIndex_ = FirstNonEmptyCandidate();
  }
  pageRequestPending_ = false;
  selectLastOnArrival_ = false;
  ShowCandidates(ready.context, candidates_);
}

void TextServiceCore::LocalCandidates(DocumentContext* context,
                                      std::string_view reading) {
  // Offers the reading's own text as the only candidate. candidatesAnswered_ becomes false, which
  // tells CommitRule that this is a placeholder, and clearing pageRequestPending_ unblocks the
  // keys that wait for a page.
  serviceReachable_ = false;
  candidates_.clear();
  candidatesAnswered_ = false;
  if (std::u16string text = CommitText(reading); !text.empty()) {
    candidates_.push_back(std::move(text));
  }
  pageCount_ = 1;
  selectedIndex_ = 0;
  pageRequestPending_ = false;
  selectLastOnArrival_ = false;
  if (candidates_.empty()) {
    document_.HideCandidates();
  } else {
    ShowCandidates(context, candidates_);
  }
}

void TextServiceCore::RefreshComposition(DocumentContext* context) {
  if (context == nullptr || !composing()) return;
  pageIndex_ = 0;
  selectedIndex_ = 0;
  navigating_ = false;
  selectLastOnArrival_ = false;
  pageCount_ = 1;
  candidates_.clear();
  candidatesAnswered_ = false;
  // A placeholder in the new mode fills the list until the request below is answered.
  if (std::u16string text = CommitText(romajiBuffer_); !text.empty()) {
    candidates_.push_back(std::move(text));
  }
  document_.HideCandidates();
  UpdateComposition(context);
  if (!candidates_.empty()) ShowCandidates(context, candidates_);
  RequestCandidates(context);
}

void TextServiceCore::WriteSettings(const InputState& state) {
  if (settings_.WriteState(state)) return;
  // One more attempt after reopening; if that fails too, the state lives on in cachedState_, which
  // the callers set beforehand.
  settings_.ReopenWritable();
  (void)settings_.WriteState(state);
}

void TextServiceCore::ApplyInputState(const InputState& state) {
  // Cached before writing, so CurrentState still finds the new state when the settings cannot be
  // read.
  cachedState_ = state;
  WriteSettings(state);
  if (workerRunning_) service_.EnqueueSettings(state);
}

void TextServiceCore::LearnSelection(std::u16string_view candidate) {
  if (!workerRunning_ || romajiBuffer_.empty() || candidate.empty()) return;
  // Command readings are not words: only the special commands (emoji,
  // kaomoji, symbol palettes) learn what was picked from them.
  if (romajiBuffer_[0] == 'q') return;
  if (romajiBuffer_[0] == 'v' && !IsSpecialCommand(romajiBuffer_)) return;
  std::string text;
  // What is learned is the same CandidateText result that gets committed, as UTF-8; text that does
  // not convert is skipped.
  if (!Utf16ToUtf8(CandidateText(candidate), &text) || text.empty()) return;
  service_.EnqueueSelection(romajiBuffer_, text);
}

}  // namespace TavioIME
