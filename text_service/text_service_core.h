#ifndef TAVIOIME_TEXT_SERVICE_TEXT_SERVICE_CORE_H_
#define TAVIOIME_TEXT_SERVICE_TEXT_SERVICE_CORE_H_

// Everything the text service decides about keys, the composition, the
// candidate page and the exchanges with the conversion service, as portable
// code. The TSF glue owns one TextServiceCore per activated text service,
// implements the ports below over the system (key states, the shared
// settings block, the ServiceClient, edit sessions and the candidate window)
// and forwards the key sink calls. Every method runs on the TSF thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/input_state.h"
#include "protocol/ipc_candidate_response.h"
#include "text_service/map_string.h"

namespace TavioIME {

// The application's document context as the glue knows it (its ITfContext).
// Opaque here: the core only passes it back to the ports. Null means the key
// arrived without a context.
struct DocumentContext;

// State of the keyboard as a whole, asked at the moment of the call.
class KeyStatePort {
 public:
  virtual ~KeyStatePort() = default;
  virtual bool IsShiftDown() = 0;    // VK_SHIFT is physically down
  virtual bool IsControlDown() = 0;  // VK_CONTROL is physically down
  virtual bool IsAltDown() = 0;      // VK_MENU is physically down
  // Clears the system Caps Lock toggle bit (keeping whether the key is
  // down), so the Caps Lock light never changes when the text service has
  // taken the key.
  virtual void ResetCapsLockToggle() = 0;
};

// The shared settings block of the session.
class SettingsPort {
 public:
  virtual ~SettingsPort() = default;
  // The block's state; when its view is not valid, the glue first reopens it
  // writable, else read-only. Nothing when no block could be opened.
  virtual std::optional<InputState> ReadState() = 0;
  // The block's state only when its view is valid now (no reopening).
  virtual std::optional<InputState> ReadStateIfOpen() = 0;
  // One write attempt; false when the view is missing, read-only or invalid.
  [[nodiscard]] virtual bool WriteState(const InputState& state) = 0;
  // Closes the view and opens the block writable again.
  virtual bool ReopenWritable() = 0;
};

// The conversion service as the ServiceClient reaches it.
class ServicePort {
 public:
  virtual ~ServicePort() = default;
  // Queues a Candidates request for `reading` (UTF-8 romaji) and `pageIndex`.
  // False when the client refused it (no answer will come). Otherwise the
  // glue's completion builds MakeCandidatesReady(context, reading, pageIndex,
  // response) on the worker thread, posts it to the message window, and the
  // window procedure hands it to TextServiceCore::OnCandidatesReady on the
  // TSF thread; the posted record keeps a reference to `context` until then.
  // An answer that cannot be posted is dropped (references released).
  virtual bool EnqueueCandidates(DocumentContext* context,
                                 const std::string& reading,
                                 uint32_t pageIndex) = 0;
  // Queues a Selection request (no answer is awaited). Both texts UTF-8.
  virtual bool EnqueueSelection(const std::string& reading,
                                const std::string& candidateUtf8) = 0;
  // Queues a Settings request with the five fields.
  virtual bool EnqueueSettings(const InputState& state) = 0;
  // Synchronous DefaultCommit exchange for `reading` under the keyboard
  // deadline; failures come back as values (ok false).
  virtual IpcCandidateResponse DefaultCommit(const std::string& reading) = 0;
  // Synchronous Candidates exchange for `reading` and `pageIndex` under the
  // keyboard deadline; failures come back as values (ok false).
  virtual IpcCandidateResponse Candidates(const std::string& reading,
                                          uint32_t pageIndex) = 0;
};

// The application's document and the candidate window. `context` is never
// null in these calls.
class DocumentPort {
 public:
  virtual ~DocumentPort() = default;
  // Shows `text` as the inline composition, starting one when none is live
  // (synchronous edit session, asynchronous when that fails).
  virtual void UpdateComposition(DocumentContext* context,
                                 std::u16string_view text) = 0;
  // Ends and removes the composition, leaving no text.
  virtual void EndComposition(DocumentContext* context) = 0;
  // Commits `text` (never empty): replaces and ends a live composition, or
  // inserts at the selection.
  virtual void CommitText(DocumentContext* context,
                          std::u16string_view text) = 0;
  // Places the candidate window at the composition and shows `candidates`
  // (never empty) with the selection and page indicator.
  virtual void ShowCandidates(DocumentContext* context,
                              const std::vector<std::u16string>& candidates,
                              size_t selectedIndex, uint32_t pageIndex,
                              uint32_t pageCount) = 0;
  virtual void HideCandidates() = 0;
  // Moves the candidate window's highlight (it repaints only on a change).
  virtual void SetCandidateSelection(size_t selectedIndex) = 0;
};

// An answer to a Candidates request, delivered on the TSF thread.
struct CandidatesReady {
  DocumentContext* context = nullptr;
  std::string reading;     // the romaji the request was made for (UTF-8)
  uint32_t pageIndex = 0;  // the page the request was made for
  uint16_t pageCount = 1;  // from the response
  std::vector<std::u16string> candidates;
  bool failed = true;       // not (ok and at least one candidate)
  bool superseded = false;  // removed from the queue by a newer request
};

// Builds the record for a response (runs on the worker thread; pure).
[[nodiscard]] CandidatesReady MakeCandidatesReady(
    DocumentContext* context, std::string reading, uint32_t pageIndex,
    const IpcCandidateResponse& response);

// The ten keys the text service preserves, in registration order.
enum class PreservedKey : int {
  AltOem1 = 1,     // Alt + VK_OEM_1: layout toggle
  AltOemPlus = 2,  // Alt + VK_OEM_PLUS: layout toggle
  OemAuto = 3,     // 0xF3 (JIS 半角/全角)
  OemEnlw = 4,     // 0xF4 (JIS 半角/全角)
  Kanji = 5,
  ImeOn = 6,
  ImeOff = 7,
  Kana = 8,
  Convert = 9,
  NonConvert = 10,
};

struct PreservedKeyInfo {
  PreservedKey id;
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, for CLSIDFromString.
  std::string_view guid;
  uint32_t virtualKey;
  bool alt;  // TF_MOD_ALT, otherwise no modifier
};

inline constexpr std::u16string_view kPreservedKeyDescription =
    u"TavioIME JIS/ANSI layout toggle";

inline constexpr std::array<PreservedKeyInfo, 10> kPreservedKeys = {{
    {PreservedKey::AltOem1, "{6E1A4D02-5B7C-4F93-8A21-0D9C3B7E5F41}", 0xBA,
     true},
    {PreservedKey::AltOemPlus, "{3F8B2C17-9D4E-4A60-B5C3-71E2A9D0F862}", 0xBB,
     true},
    {PreservedKey::OemAuto, "{C2D71E5A-4B39-4E8F-9F06-2A5B8C3D7E01}", 0xF3,
     false},
    {PreservedKey::OemEnlw, "{C2D71E5A-4B39-4E8F-9F06-2A5B8C3D7E02}", 0xF4,
     false},
    {PreservedKey::Kanji, "{7A0E9B36-1C52-4D7B-A4E8-5F3106C9B2D7}", 0x19,
     false},
    {PreservedKey::ImeOn, "{E5C43A81-6F0D-4B29-83A7-C9D2E0158B46}", 0x16,
     false},
    {PreservedKey::ImeOff, "{1B9D6F24-E8A3-4C05-9E71-4D8A2B6C03F9}", 0x1A,
     false},
    {PreservedKey::Kana, "{A84F0C5B-2E6D-4917-B03C-8E5D71A2F6C4}", 0x15, false},
    {PreservedKey::Convert, "{5C0B7E93-D41A-4F6E-8B25-A07C3E9D1F58}", 0x1C,
     false},
    {PreservedKey::NonConvert, "{F3E82D60-7B19-4A5C-9D04-6C1E8B3A5F27}", 0x1D,
     false},
}};

// The key handling and composition state of one text service. Key methods
// take the virtual key and the key message's lParam (only its low 32 bits
// matter: scan code, Alt bit, repeat bit) and return whether the key is
// eaten. The ports and the mapper must outlive the object.
class TextServiceCore {
 public:
  TextServiceCore(KeyStatePort& keys, SettingsPort& settings,
                  ServicePort& service, DocumentPort& document,
                  const StringMapper& mapper);
  TextServiceCore(const TextServiceCore&) = delete;
  TextServiceCore& operator=(const TextServiceCore&) = delete;

  // After the glue has opened the settings block, created (or failed to
  // create) the message window and started (or failed to start) the client
  // worker: caches the state, and when the worker runs, tells the service
  // the current state.
  void Activate(bool messageWindowCreated, bool workerStarted);
  // After the glue has stopped the worker: forgets the composition and the
  // key and service flags.
  void Deactivate();

  // ITfKeyEventSink.
  void OnSetFocus(bool foreground);
  [[nodiscard]] bool OnTestKeyDown(uint32_t vk, uint32_t lParam);
  [[nodiscard]] bool OnTestKeyUp(uint32_t vk, uint32_t lParam);
  [[nodiscard]] bool OnKeyDown(DocumentContext* context, uint32_t vk,
                               uint32_t lParam);
  [[nodiscard]] bool OnKeyUp(uint32_t vk, uint32_t lParam);
  [[nodiscard]] bool OnPreservedKey(DocumentContext* context, PreservedKey key);

  // ITfCompositionSink::OnCompositionTerminated (after the glue has dropped
  // its composition if it was the stored one).
  void OnCompositionTerminated();

  // A Candidates answer posted by the worker. Answers for another reading or
  // page, and superseded ones, are dropped.
  void OnCandidatesReady(const CandidatesReady& ready);

  // Operations of the text service object.
  void ResetComposition();
  void RequestCandidates(DocumentContext* context);
  void LocalCandidates(DocumentContext* context, std::string_view reading);
  void RefreshComposition(DocumentContext* context);
  void ApplyInputState(const InputState& state);
  void LearnSelection(std::u16string_view candidate);

  // Key handling operations.
  [[nodiscard]] bool IsKeyEaten(uint32_t vk, uint32_t lParam);
  [[nodiscard]] bool IsModeKey(uint32_t vk, uint32_t lParam);
  // 0 not a page key, 1 previous page, 2 next page, 3 plain punctuation.
  [[nodiscard]] int ClassifyPageKey(uint32_t vk);
  [[nodiscard]] bool HandleModeKey(DocumentContext* context, uint32_t vk,
                                   uint32_t lParam, InputState state);
  void MoveSelection(DocumentContext* context, int direction);

  // The settings block's state (reopening it if needed), else the cached
  // one; a successful read refreshes the cache.
  [[nodiscard]] InputState CurrentState();

  // Derived texts (UTF-16) in the current state.
  [[nodiscard]] std::u16string DisplayText();
  [[nodiscard]] std::u16string CommitText(std::string_view romaji);
  [[nodiscard]] std::u16string CharacterForKey(uint32_t vk, uint32_t lParam);

  // Read access for the glue's edit sessions and for tests.
  [[nodiscard]] const std::string& romajiBuffer() const {
    return romajiBuffer_;
  }
  [[nodiscard]] bool composing() const { return !romajiBuffer_.empty(); }
  [[nodiscard]] const std::vector<std::u16string>& candidates() const {
    return candidates_;
  }
  [[nodiscard]] uint32_t pageIndex() const { return pageIndex_; }
  [[nodiscard]] uint16_t pageCount() const { return pageCount_; }
  [[nodiscard]] uint64_t selectedIndex() const { return selectedIndex_; }
  [[nodiscard]] bool navigating() const { return navigating_; }
  [[nodiscard]] bool pageRequestPending() const { return pageRequestPending_; }
  [[nodiscard]] bool selectLastOnArrival() const {
    return selectLastOnArrival_;
  }
  [[nodiscard]] bool shiftDown() const { return shiftDown_; }
  [[nodiscard]] bool shiftCombined() const { return shiftCombined_; }
  [[nodiscard]] bool altDown() const { return altDown_; }
  [[nodiscard]] bool workerRunning() const { return workerRunning_; }
  [[nodiscard]] bool serviceReachable() const { return serviceReachable_; }
  [[nodiscard]] const InputState& cachedState() const { return cachedState_; }
  [[nodiscard]] int32_t charLayoutIsAnsi() const { return charLayoutIsAnsi_; }

 private:
  bool ShiftHeld();
  bool AltHeld(uint32_t lParam);
  bool IsToggleKey(uint32_t vk, uint32_t lParam, const InputState& state) const;
  bool IsLayoutChord(uint32_t vk, uint32_t lParam);
  bool IsHyphenKey(uint32_t vk, uint32_t lParam);
  void ShowCandidates(DocumentContext* context,
                      const std::vector<std::u16string>& list);
  void CommitString(DocumentContext* context, std::u16string_view text);
  void UpdateComposition(DocumentContext* context);
  void WriteSettings(const InputState& state);
  // DefaultCommit for the buffer; the top candidate without its label, or
  // nothing (and the service marked unreachable) on failure.
  std::optional<std::u16string> RequestDefaultCommit();
  // The service's first page for the buffer, asked for at once: true when
  // it came and is now the list, with its first entry selected.
  bool FetchFirstPage();
  // The service's answer for the buffer becomes the list.
  void TakeAnswer(const std::vector<std::u16string>& candidates,
                  uint16_t pageCount);
  // The first non-empty entry of the list (0 when there is none).
  [[nodiscard]] uint64_t FirstNonEmptyCandidate() const;
  void CommitAndReset(DocumentContext* context, std::u16string_view text);
  void StartEdit();  // the shared reset of an edit of the buffer
  void Backspace();
  void CommitRule(DocumentContext* context, uint32_t vk);
  bool PageKey(DocumentContext* context, int direction);

  KeyStatePort& keys_;
  SettingsPort& settings_;
  ServicePort& service_;
  DocumentPort& document_;
  const StringMapper& mapper_;

  bool messageWindow_ = false;  // the glue has its message-only window
  std::string romajiBuffer_;
  std::vector<std::u16string> candidates_;
  // candidates_ is the service's answer for romajiBuffer_ (not the kana
  // shown while that answer is on its way, nor a list of an older reading).
  bool candidatesAnswered_ = false;
  uint32_t pageIndex_ = 0;
  uint16_t pageCount_ = 1;
  uint64_t selectedIndex_ = 0;
  bool navigating_ = false;
  bool pageRequestPending_ = false;
  bool selectLastOnArrival_ = false;
  bool shiftDown_ = false;
  bool shiftCombined_ = false;
  bool altDown_ = false;
  bool workerRunning_ = false;
  bool serviceReachable_ = false;
  InputState cachedState_;
  int32_t charLayoutIsAnsi_ = 0;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_TEXT_SERVICE_CORE_H_
