#ifndef TAVIOIME_TEXT_SERVICE_TEXT_SERVICE_WIN_H_
#define TAVIOIME_TEXT_SERVICE_TEXT_SERVICE_WIN_H_

// TavioTextService: the COM object TSF activates on every thread that takes
// text while the profile is selected. It implements the TSF side (text
// input processor, key event sink, composition sink) and the ports of the
// portable TextServiceCore over the system: key states, the shared settings
// block, the ServiceClient with its message-only window, edit sessions on
// the document and the candidate window. Every method runs on the thread
// that activated the object, except the client's completion, which only
// posts to the message window.

#include <msctf.h>
#include <objbase.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/clock.h"
#include "client/service_client.h"
#include "client/settings_block_win.h"
#include "text_service/candidate_view_win.h"
#include "text_service/com_ptr_win.h"
#include "text_service/map_string_win.h"
#include "text_service/text_service_core.h"

namespace TavioIME {

inline constexpr wchar_t kMessageWindowClass[] = L"TavioIME_TSF_MessageWindow";
// Posted by the client's completion with a candidates-ready record.
inline constexpr UINT kCandidatesReadyMessage = WM_APP + 0x241;

// Where a text service object finds the service, its settings and its
// candidate window.
struct TextServiceOptions {
  std::wstring pipeName = kServicePipeName;  // full path, \\.\pipe\...
  std::wstring settingsName = kSettingsBlockName;
  // Deadlines of the client last this many times longer than in production
  // (1 in production). Tests on a loaded machine stretch them so that an
  // exchange never fails for lack of CPU; speed belongs to the benchmarks.
  int64_t deadlineStretch = 1;
  CandidateViewFactory candidateView = MakeDefaultCandidateView;
};

// The options of an object made by the class factory: production values,
// except that a process that sets TAVIOIME_TEST_PIPE_NAME (the system's
// convention for tests) talks to that pipe, and only then may stretch the
// deadlines with TAVIOIME_TEST_DEADLINE_STRETCH (a whole number, 1-1000).
[[nodiscard]] TextServiceOptions OptionsFromEnvironment();

class TavioTextService final : public ITfTextInputProcessor,
                               public ITfKeyEventSink,
                               public ITfCompositionSink {
 public:
  // Counts itself in the module's object count; reference count 1.
  explicit TavioTextService(
      TextServiceOptions options = OptionsFromEnvironment());
  TavioTextService(const TavioTextService&) = delete;
  TavioTextService& operator=(const TavioTextService&) = delete;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // ITfTextInputProcessor
  STDMETHODIMP Activate(ITfThreadMgr* threadMgr, TfClientId clientId) override;
  STDMETHODIMP Deactivate() override;

  // ITfKeyEventSink
  STDMETHODIMP OnSetFocus(BOOL foreground) override;
  STDMETHODIMP OnTestKeyDown(ITfContext* context, WPARAM wParam, LPARAM lParam,
                             BOOL* eaten) override;
  STDMETHODIMP OnTestKeyUp(ITfContext* context, WPARAM wParam, LPARAM lParam,
                           BOOL* eaten) override;
  STDMETHODIMP OnKeyDown(ITfContext* context, WPARAM wParam, LPARAM lParam,
                         BOOL* eaten) override;
  STDMETHODIMP OnKeyUp(ITfContext* context, WPARAM wParam, LPARAM lParam,
                       BOOL* eaten) override;
  STDMETHODIMP OnPreservedKey(ITfContext* context, REFGUID guid,
                              BOOL* eaten) override;

  // ITfCompositionSink
  STDMETHODIMP OnCompositionTerminated(TfEditCookie ecWrite,
                                       ITfComposition* composition) override;

  // For the edit sessions (same thread).
  [[nodiscard]] ITfComposition* composition() const {
    return composition_.Get();
  }
  void SetComposition(ComPtr<ITfComposition> composition) {
    composition_ = std::move(composition);
  }
  // Takes the live composition out (the service no longer holds it).
  [[nodiscard]] ComPtr<ITfComposition> TakeComposition() {
    return std::move(composition_);
  }
  // Between Activate and Deactivate.
  [[nodiscard]] bool active() const { return active_; }
  [[nodiscard]] CandidateView* candidateView() const {
    return candidateView_.get();
  }
  [[nodiscard]] ITfCompositionSink* compositionSink() {
    return static_cast<ITfCompositionSink*>(this);
  }

  // Read access for tests.
  [[nodiscard]] const TextServiceCore& core() const { return core_; }
  [[nodiscard]] bool keySinkAdvised() const { return keySinkAdvised_; }
  [[nodiscard]] HWND messageWindow() const { return messageWindow_; }

 private:
  class KeyStates;
  class Settings;
  class Service;
  class Document;
  struct CandidatesRecord;

  ~TavioTextService();
  void DeactivateQuietly() noexcept;
  bool CreateMessageWindow();
  void DestroyMessageWindow();
  void AdviseKeySink();
  void UnadviseKeySink();
  static LRESULT CALLBACK MessageWindowProc(HWND window, UINT message,
                                            WPARAM wParam, LPARAM lParam);
  void OnCandidatesRecord(CandidatesRecord* record);
  static void FreeRecord(CandidatesRecord* record);

  LONG refCount_ = 1;
  ComPtr<ITfThreadMgr> threadManager_;
  TfClientId clientId_ = 0;
  bool active_ = false;
  bool keySinkAdvised_ = false;
  std::array<bool, kPreservedKeys.size()> preservedKeyRegistered_{};
  std::array<GUID, kPreservedKeys.size()> preservedKeyGuids_{};
  ComPtr<ITfComposition> composition_;
  HWND messageWindow_ = nullptr;
  DWORD threadId_ = 0;

  const TextServiceOptions options_;
  ServiceClient client_;
  std::unique_ptr<CandidateView> candidateView_;
  SettingsBlock settings_;
  WindowsStringMapper mapper_;
  std::unique_ptr<KeyStates> keyStates_;
  std::unique_ptr<Settings> settingsPort_;
  std::unique_ptr<Service> servicePort_;
  std::unique_ptr<Document> documentPort_;
  TextServiceCore core_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_TEXT_SERVICE_WIN_H_
