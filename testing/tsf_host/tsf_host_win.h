#ifndef TAVIOIME_TESTING_TSF_HOST_TSF_HOST_WIN_H_
#define TAVIOIME_TESTING_TSF_HOST_TSF_HOST_WIN_H_

// A TSF host of our own for driving a text service: a thread manager that
// routes keys to the advised key event sink as TSF does, and one document
// context over a UTF-16 buffer with a selection, edit sessions (synchronous
// inside the request, asynchronous from a queue the test pumps), ranges,
// a composition and a view whose text extent the test chooses. Built from
// what a keyboard text service expects of TSF, not from any implementation
// of it. Everything runs on one thread.
//
// Every host object counts itself in LiveHostObjects() while it exists, so
// a test can check that the text service released everything it took.

#include <msctf.h>
#include <objbase.h>
#include <windows.h>

#include <string>
#include <vector>

namespace TavioIME::tsf_host {

// Objects of this host alive now (thread manager, contexts, ranges,
// compositions).
[[nodiscard]] long LiveHostObjects();

// HRESULTs of the edit-session protocol.
inline constexpr HRESULT kSessionRefusedSync =
    MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0205);  // TF_E_SYNCHRONOUS
inline constexpr HRESULT kSessionQueued =
    MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_ITF, 0x0300);  // TF_S_ASYNC

class HostRange;
class HostComposition;

class HostContext final : public ITfContext,
                          public ITfInsertAtSelection,
                          public ITfContextComposition,
                          public ITfContextView {
 public:
  HostContext();
  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // ITfContext
  STDMETHODIMP RequestEditSession(TfClientId tid, ITfEditSession* session,
                                  DWORD flags, HRESULT* sessionResult) override;
  STDMETHODIMP InWriteSession(TfClientId tid, BOOL* writing) override;
  STDMETHODIMP GetSelection(TfEditCookie ec, ULONG index, ULONG count,
                            TF_SELECTION* selection, ULONG* fetched) override;
  STDMETHODIMP SetSelection(TfEditCookie ec, ULONG count,
                            const TF_SELECTION* selection) override;
  STDMETHODIMP GetStart(TfEditCookie ec, ITfRange** start) override;
  STDMETHODIMP GetEnd(TfEditCookie ec, ITfRange** end) override;
  STDMETHODIMP GetActiveView(ITfContextView** view) override;
  STDMETHODIMP EnumViews(IEnumTfContextViews** views) override;
  STDMETHODIMP GetStatus(TF_STATUS* status) override;
  STDMETHODIMP GetProperty(REFGUID guid, ITfProperty** property) override;
  STDMETHODIMP GetAppProperty(REFGUID guid,
                              ITfReadOnlyProperty** property) override;
  STDMETHODIMP TrackProperties(const GUID** properties, ULONG count,
                               const GUID** appProperties, ULONG appCount,
                               ITfReadOnlyProperty** property) override;
  STDMETHODIMP EnumProperties(IEnumTfProperties** properties) override;
  STDMETHODIMP GetDocumentMgr(ITfDocumentMgr** manager) override;
  STDMETHODIMP CreateRangeBackup(TfEditCookie ec, ITfRange* range,
                                 ITfRangeBackup** backup) override;

  // ITfInsertAtSelection
  STDMETHODIMP InsertTextAtSelection(TfEditCookie ec, DWORD flags,
                                     const WCHAR* text, LONG length,
                                     ITfRange** range) override;
  STDMETHODIMP InsertEmbeddedAtSelection(TfEditCookie ec, DWORD flags,
                                         IDataObject* data,
                                         ITfRange** range) override;

  // ITfContextComposition
  STDMETHODIMP StartComposition(TfEditCookie ec, ITfRange* range,
                                ITfCompositionSink* sink,
                                ITfComposition** composition) override;
  STDMETHODIMP EnumCompositions(IEnumITfCompositionView** views) override;
  STDMETHODIMP FindComposition(TfEditCookie ec, ITfRange* range,
                               IEnumITfCompositionView** views) override;
  STDMETHODIMP TakeOwnership(TfEditCookie ec, ITfCompositionView* view,
                             ITfCompositionSink* sink,
                             ITfComposition** composition) override;

  // ITfContextView
  STDMETHODIMP GetRangeFromPoint(TfEditCookie ec, const POINT* point,
                                 DWORD flags, ITfRange** range) override;
  STDMETHODIMP GetTextExt(TfEditCookie ec, ITfRange* range, RECT* rect,
                          BOOL* clipped) override;
  STDMETHODIMP GetScreenExt(RECT* rect) override;
  STDMETHODIMP GetWnd(HWND* window) override;

  // ---- For the test ----
  [[nodiscard]] const std::u16string& text() const { return text_; }
  [[nodiscard]] LONG selectionStart() const { return selectionStart_; }
  [[nodiscard]] LONG selectionEnd() const { return selectionEnd_; }
  // The composition's text, empty when none is live.
  [[nodiscard]] std::u16string CompositionText() const;
  [[nodiscard]] bool HasComposition() const { return composition_ != nullptr; }
  // Runs queued asynchronous sessions (and those they queue) in order;
  // returns how many ran.
  int PumpEditSessions();
  [[nodiscard]] size_t QueuedSessions() const { return queue_.size(); }
  // What GetTextExt answers; `fail` makes it return E_FAIL.
  void SetTextExt(RECT rect, bool fail = false) {
    textExt_ = rect;
    failTextExt_ = fail;
  }
  [[nodiscard]] int textExtCalls() const { return textExtCalls_; }
  // Synchronous sessions are refused (TF_E_SYNCHRONOUS), as TSF does when
  // the document is locked.
  void SetRefuseSync(bool refuse) { refuseSync_ = refuse; }
  // Ends the composition as an application would (the text stays), telling
  // its sink first.
  void TerminateComposition();
  [[nodiscard]] ULONG refCount() const { return static_cast<ULONG>(refCount_); }

  // ---- Used by ranges and compositions ----
  void Replace(LONG start, LONG end, std::u16string_view text,
               HostRange* edited);
  void AddRange(HostRange* range) { ranges_.push_back(range); }
  void RemoveRange(HostRange* range);
  void CompositionEnded(HostComposition* composition);
  [[nodiscard]] LONG Clamp(LONG position) const;

 private:
  ~HostContext();
  HRESULT RunSession(ITfEditSession* session, DWORD flags);

  LONG refCount_ = 1;
  std::u16string text_;
  LONG selectionStart_ = 0;
  LONG selectionEnd_ = 0;
  std::vector<HostRange*> ranges_;          // live ranges, not owned
  HostComposition* composition_ = nullptr;  // owned reference
  std::vector<ITfEditSession*> queue_;      // owned references
  bool inSession_ = false;
  RECT textExt_{100, 200, 160, 220};
  bool failTextExt_ = false;
  int textExtCalls_ = 0;
  bool refuseSync_ = false;
  TfEditCookie nextCookie_ = 1;
};

class HostThreadMgr final : public ITfThreadMgr, public ITfKeystrokeMgr {
 public:
  HostThreadMgr();
  HostThreadMgr(const HostThreadMgr&) = delete;
  HostThreadMgr& operator=(const HostThreadMgr&) = delete;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // ITfThreadMgr (only what a text service may touch answers)
  STDMETHODIMP Activate(TfClientId* clientId) override;
  STDMETHODIMP Deactivate() override;
  STDMETHODIMP CreateDocumentMgr(ITfDocumentMgr** manager) override;
  STDMETHODIMP EnumDocumentMgrs(IEnumTfDocumentMgrs** managers) override;
  STDMETHODIMP GetFocus(ITfDocumentMgr** focus) override;
  STDMETHODIMP SetFocus(ITfDocumentMgr* focus) override;
  STDMETHODIMP AssociateFocus(HWND window, ITfDocumentMgr* manager,
                              ITfDocumentMgr** previous) override;
  STDMETHODIMP IsThreadFocus(BOOL* focus) override;
  STDMETHODIMP GetFunctionProvider(REFCLSID clsid,
                                   ITfFunctionProvider** provider) override;
  STDMETHODIMP EnumFunctionProviders(
      IEnumTfFunctionProviders** providers) override;
  STDMETHODIMP GetGlobalCompartment(ITfCompartmentMgr** manager) override;

  // ITfKeystrokeMgr
  STDMETHODIMP AdviseKeyEventSink(TfClientId tid, ITfKeyEventSink* sink,
                                  BOOL foreground) override;
  STDMETHODIMP UnadviseKeyEventSink(TfClientId tid) override;
  STDMETHODIMP GetForeground(CLSID* clsid) override;
  STDMETHODIMP TestKeyDown(WPARAM wParam, LPARAM lParam, BOOL* eaten) override;
  STDMETHODIMP TestKeyUp(WPARAM wParam, LPARAM lParam, BOOL* eaten) override;
  STDMETHODIMP KeyDown(WPARAM wParam, LPARAM lParam, BOOL* eaten) override;
  STDMETHODIMP KeyUp(WPARAM wParam, LPARAM lParam, BOOL* eaten) override;
  STDMETHODIMP GetPreservedKey(ITfContext* context, const TF_PRESERVEDKEY* key,
                               GUID* guid) override;
  STDMETHODIMP IsPreservedKey(REFGUID guid, const TF_PRESERVEDKEY* key,
                              BOOL* registered) override;
  STDMETHODIMP PreserveKey(TfClientId tid, REFGUID guid,
                           const TF_PRESERVEDKEY* key, const WCHAR* description,
                           ULONG length) override;
  STDMETHODIMP UnpreserveKey(REFGUID guid, const TF_PRESERVEDKEY* key) override;
  STDMETHODIMP SetPreservedKeyDescription(REFGUID guid,
                                          const WCHAR* description,
                                          ULONG length) override;
  STDMETHODIMP GetPreservedKeyDescription(REFGUID guid,
                                          BSTR* description) override;
  STDMETHODIMP SimulatePreservedKey(ITfContext* context, REFGUID guid,
                                    BOOL* eaten) override;

  // ---- For the test ----
  // The context keys go to (a reference is held; null for none).
  void SetFocusContext(HostContext* context);
  // Delivers a key press as TSF does: a preserved key (with `modifiers`,
  // TF_MOD_*) goes to OnPreservedKey; any other key to OnTestKeyDown and,
  // when that eats it, OnKeyDown. True when the key was eaten.
  bool PressKey(UINT vk, LPARAM lParam = 0, UINT modifiers = 0);
  bool ReleaseKey(UINT vk, LPARAM lParam = 0);
  [[nodiscard]] bool HasKeySink() const { return keySink_ != nullptr; }
  struct Preserved {
    GUID guid;
    TF_PRESERVEDKEY key;
    std::wstring description;
  };
  [[nodiscard]] const std::vector<Preserved>& preservedKeys() const {
    return preserved_;
  }
  [[nodiscard]] ULONG refCount() const { return static_cast<ULONG>(refCount_); }

 private:
  ~HostThreadMgr();
  LONG refCount_ = 1;
  ITfKeyEventSink* keySink_ = nullptr;  // owned reference
  TfClientId sinkClient_ = 0;
  std::vector<Preserved> preserved_;
  HostContext* focus_ = nullptr;  // owned reference
};

}  // namespace TavioIME::tsf_host

#endif  // TAVIOIME_TESTING_TSF_HOST_TSF_HOST_WIN_H_
