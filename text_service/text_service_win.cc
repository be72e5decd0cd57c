/*
 * Implements the COM object that the Windows Text Services Framework loads as an input method, and
 * ties the portable core to it. Framework calls come in through the sink methods, which convert
 * their arguments and ask the core; the core acts back through four ports for key states,
 * settings, service requests and document edits. Answers to queued requests are posted to a
 * message-only window, so the core handles them on the thread that made the window. Each posted
 * answer holds references to the service and the context. Activate and DeactivateQuietly build up
 * and tear down in orders that matter.
 */
#include "text_service/text_service_win.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <utility>

#include "client/pipe_transport_win.h"
#include "protocol/utf.h"
#include "text_service/edit_sessions_win.h"
#include "text_service/module_win.h"

namespace TavioIME {
namespace {

// The core treats a context as an opaque handle, and this pair of casts is the way in and out.
// Neither takes a reference, so a pointer kept beyond the call needs one of its own.
ITfContext* AsContext(DocumentContext* context) {
  return reinterpret_cast<ITfContext*>(context);
}

DocumentContext* AsDocument(ITfContext* context) {
  return reinterpret_cast<DocumentContext*>(context);
}

// The steady clock, running `stretch` times slower (1: unchanged).
// The client's deadlines, lengthened for tests
// (TAVIOIME_TEST_DEADLINE_STRETCH): a slower clock would not do, since the
// pipe's waits are real time.
ClientDeadlines StretchedDeadlines(int64_t stretch) {
  // The commit deadline is raised when needed so that it is never shorter than the keyboard one.
  // With a keyboard deadline of 5 and a commit deadline of 20, a stretch of 10 gives 50 for both,
  // while a stretch of 2 gives 10 and 20.
  ClientDeadlines deadlines;
  deadlines.keyboardNs *= stretch;
  deadlines.commitNs = std::max(deadlines.commitNs, deadlines.keyboardNs);
  return deadlines;
}

std::optional<std::wstring> EnvironmentValue(const wchar_t* name) {
  wchar_t buffer[512];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 512);
  // Zero means unset or empty. A value that does not fit returns the size it needs, which is over
  // the limit, so it is treated as unset rather than cut short.
  if (length == 0 || length >= 512) return std::nullopt;
  return std::wstring(buffer, length);
}

// Runs `session` with `flags`; the call's failure, else the session's result.
HRESULT RequestSession(ITfContext* context, TfClientId clientId,
                       EditSessionBase* session, DWORD flags) {
  // Callers pass the result of a nothrow new directly, so running out of memory is answered here
  // once for all of them.
  if (session == nullptr) return E_OUTOFMEMORY;
  HRESULT sessionResult = E_FAIL;
  const HRESULT hr =
      context->RequestEditSession(clientId, session, flags, &sessionResult);
  // Gives up the creator's reference. A queued session lives on through the framework's own
  // reference, so the caller must not use the pointer again, whatever the result.
  session->Release();
  // The two results differ: this one says whether the request was taken, the other how the session
  // ended, or that it was queued.
  if (FAILED(hr)) return hr;
  return sessionResult;
}

}  // namespace

TextServiceOptions OptionsFromEnvironment() {
  TextServiceOptions options;
  if (auto pipe = EnvironmentValue(L"TAVIOIME_TEST_PIPE_NAME")) {
    options.pipeName = *pipe;
    // The stretch counts only together with a test pipe name; on its own the variable has no
    // effect.
    if (auto stretch = EnvironmentValue(L"TAVIOIME_TEST_DEADLINE_STRETCH")) {
      const long value = std::wcstol(stretch->c_str(), nullptr, 10);
      // Text that is not a number parses as 0 and falls outside the range, so the default stretch
      // stays.
      if (value >= 1 && value <= 1000) options.deadlineStretch = value;
    }
  }
  return options;
}

// ---- Ports of the core over the system ----

class TavioTextService::KeyStates final : public KeyStatePort {
 public:
  // The high bit says the key is down at this moment; the low bit is masked out because it does
  // not describe the present state.
  bool IsShiftDown() override { return (GetAsyncKeyState(VK_SHIFT) & 0x8000); }
  bool IsControlDown() override {
    return (GetAsyncKeyState(VK_CONTROL) & 0x8000);
  }
  bool IsAltDown() override { return (GetAsyncKeyState(VK_MENU) & 0x8000); }
  // Clears the toggle bit of Caps Lock in this thread's key table and keeps the bit for a held
  // key, so 0x81 becomes 0x80. The whole table is read first because it can only be written back
  // as a whole.
  void ResetCapsLockToggle() override {
    BYTE keys[256];
    if (!GetKeyboardState(keys)) return;
    keys[VK_CAPITAL] &= 0x80;
    SetKeyboardState(keys);
  }
};

class TavioTextService::Settings final : public SettingsPort {
 public:
  explicit Settings(SettingsBlock& block) : block_(block) {}
  std::optional<InputState> ReadState() override {
    // Tries a view that is already open, then a writable one, then a read-only one, and stops at
    // the first that works.
    if (block_.IsValid() || block_.Open(true) || block_.Open(false)) {
      return block_.Read();
    }
    return std::nullopt;
  }
  // Never opens the block, so it suits callers that must not pay for an attempt; nullopt then
  // means only that no view is open.
  std::optional<InputState> ReadStateIfOpen() override {
    if (block_.IsValid()) return block_.Read();
    return std::nullopt;
  }
  bool WriteState(const InputState& state) override {
    return block_.Write(state);
  }
  bool ReopenWritable() override {
    // A read-only view still counts as valid, so it is closed first to make room for a writable
    // one. If the open fails, no view is left.
    block_.Close();
    return block_.Open(true);
  }

 private:
  SettingsBlock& block_;
};

// What a posted candidates answer carries: one reference to the service
// and one to the context, released when the message has been handled or
// dropped.
struct TavioTextService::CandidatesRecord {
  // Raw pointers, because the record crosses the message queue as a plain number. Deleting the
  // record does not release them; FreeRecord does.
  TavioTextService* service = nullptr;
  ITfContext* context = nullptr;
  CandidatesReady ready;
};

class TavioTextService::Service final : public ServicePort {
 public:
  // A plain reference, since the service owns this port. A counted one would form a cycle and keep
  // the service alive for good.
  explicit Service(TavioTextService& owner) : owner_(owner) {}

  bool EnqueueCandidates(DocumentContext* document, const std::string& reading,
                         uint32_t pageIndex) override {
    // The references travel with the request: the callback holds them, and
    // hands them to the posted record; whatever is not handed on is
    // released when the callback goes away.
    struct Pending {
      ComPtr<TavioTextService> service;
      ComPtr<ITfContext> context;
    };
    // Copies of the callback share this one set of references, and the shared pointer lets the
    // callback detach them although its captures are const.
    auto pending = std::make_shared<Pending>();
    // Keeps the service from being destroyed while a request is outstanding.
    pending->service = ComPtr<TavioTextService>::Share(&owner_);
    pending->context = ComPtr<ITfContext>::Share(AsContext(document));
    // Taken now, because teardown sets the member to null while a callback may still be waiting to
    // run.
    const HWND window = owner_.messageWindow_;
    // A separate copy goes into the callback, so the reading passed as first argument stays intact
    // whichever argument is evaluated first.
    std::string copy = reading;
    return owner_.client_.EnqueueCandidates(
        reading, static_cast<int32_t>(pageIndex),
        [pending, window, copy = std::move(copy),
         pageIndex](const IpcCandidateResponse& response) {
          // With the window gone nobody can take the answer; it is dropped, and the references go
          // with the callback.
          if (!IsWindow(window)) return;
          auto* record = new (std::nothrow) CandidatesRecord();
          if (record == nullptr) return;
          record->ready = MakeCandidatesReady(
              AsDocument(pending->context.Get()), copy, pageIndex, response);
          // Only lent at this point: ownership passes once the post has succeeded. After that the
          // record may already be freed by the receiving thread and must not be touched here.
          record->service = pending->service.Get();
          record->context = pending->context.Get();
          if (PostMessageW(window, kCandidatesReadyMessage, 0,
                           reinterpret_cast<LPARAM>(record))) {
            // Now owned by the record.
            (void)pending->service.Detach();
            (void)pending->context.Detach();
          } else {
            // Plain delete rather than FreeRecord, because the pending references are still held
            // and would otherwise be released twice.
            delete record;
          }
        });
  }

  bool EnqueueSelection(const std::string& reading,
                        const std::string& candidateUtf8) override {
    return owner_.client_.EnqueueSelection(reading, candidateUtf8);
  }

  bool EnqueueSettings(const InputState& state) override {
    return owner_.client_.EnqueueSettings(
        state.inputMode, state.fullWidth, state.keyboardLayout,
        state.punctuationStyle, state.upperCase);
  }

  // Waits for the answer and returns it, unlike the Enqueue methods. The page is 0 because a
  // default commit has no pages.
  IpcCandidateResponse DefaultCommit(const std::string& reading) override {
    return owner_.client_.Send(RequestType::DefaultCommit, reading, 0);
  }

  // The waiting twin of EnqueueCandidates, for a commit that comes before the queued answer.
  IpcCandidateResponse Candidates(const std::string& reading,
                                  uint32_t pageIndex) override {
    return owner_.client_.Send(RequestType::Candidates, reading,
                               static_cast<int32_t>(pageIndex));
  }

 private:
  TavioTextService& owner_;
};

class TavioTextService::Document final : public DocumentPort {
 public:
  explicit Document(TavioTextService& owner) : owner_(owner) {}

  void UpdateComposition(DocumentContext* document,
                         std::u16string_view text) override {
    ITfContext* context = AsContext(document);
    const std::u16string copy(text);
    // Asks for the edit at once so the text keeps up with the keys. If the document cannot be
    // locked now, a second session is queued; it has to be a new object, because the first was
    // released by the request.
    if (SUCCEEDED(Request(context,
                          new (std::nothrow)
                              CompositionEditSession(&owner_, context, copy),
                          kSyncReadWrite))) {
      return;
    }
    (void)Request(context,
                  new (std::nothrow)
                      CompositionEditSession(&owner_, context, copy),
                  kAsyncReadWrite);
  }

  // Uses the composition session with empty text, and queues it without trying for an immediate
  // lock.
  void EndComposition(DocumentContext* document) override {
    ITfContext* context = AsContext(document);
    (void)Request(context,
                  new (std::nothrow)
                      CompositionEditSession(&owner_, context, u""),
                  kAsyncReadWrite);
  }

  void CommitText(DocumentContext* document,
                  std::u16string_view text) override {
    ITfContext* context = AsContext(document);
    // An empty commit requests no session at all.
    if (text.empty()) return;
    (void)Request(context,
                  new (std::nothrow)
                      CommitEditSession(&owner_, context, std::u16string(text)),
                  kAsyncReadWrite);
  }

  void ShowCandidates(DocumentContext* document,
                      const std::vector<std::u16string>& candidates,
                      size_t selectedIndex, uint32_t pageIndex,
                      uint32_t pageCount) override {
    ITfContext* context = AsContext(document);
    CandidateView* view = owner_.candidateView();
    // The view is null when its window could not be created; typing then goes on without a list.
    // An empty list leaves the window as it was and does not hide it.
    if (view == nullptr || candidates.empty()) return;
    const int selected = static_cast<int>(selectedIndex);
    const int page = static_cast<int>(pageIndex);
    // A page count of 0 is shown as one page, so the display never reads 1 of 0.
    const int count = pageCount == 0 ? 1 : static_cast<int>(pageCount);
    // Needs read access only, to find where the text is. When it succeeds, the session has placed
    // and shown the window itself.
    if (SUCCEEDED(
            Request(context,
                    new (std::nothrow) CandidateWindowEditSession(
                        &owner_, context, candidates, selected, page, count),
                    kSyncRead))) {
      return;
    }
    // The document cannot be read now: show the window at the caret at
    // once and let the queued session move it.
    if (SUCCEEDED(
            Request(context,
                    new (std::nothrow) CandidateWindowEditSession(
                        &owner_, context, candidates, selected, page, count),
                    kAsyncRead))) {
      view->Show(CaretFallbackPoint(), candidates, selected, page, count);
    }
  }

  void HideCandidates() override {
    if (CandidateView* view = owner_.candidateView()) view->Hide();
  }

  void SetCandidateSelection(size_t selectedIndex) override {
    if (CandidateView* view = owner_.candidateView()) {
      view->SetSelection(static_cast<int>(selectedIndex));
    }
  }

 private:
  HRESULT Request(ITfContext* context, EditSessionBase* session, DWORD flags) {
    if (context == nullptr) {
      // The session never reaches RequestSession on this path, so its reference has to be dropped
      // here.
      if (session != nullptr) session->Release();
      return E_INVALIDARG;
    }
    return RequestSession(context, owner_.clientId_, session, flags);
  }

  TavioTextService& owner_;
};

// ---- The object ----

TavioTextService::TavioTextService(TextServiceOptions options)
    : options_(std::move(options)),
      client_(std::make_unique<NamedPipeTransport>(options_.pipeName,
                                                   SteadyClock()),
              SteadyClock(), StretchedDeadlines(options_.deadlineStretch)),
      settings_(options_.settingsName),
      keyStates_(std::make_unique<KeyStates>()),
      settingsPort_(std::make_unique<Settings>(settings_)),
      servicePort_(std::make_unique<Service>(*this)),
      documentPort_(std::make_unique<Document>(*this)),
      core_(*keyStates_, *settingsPort_, *servicePort_, *documentPort_,
            mapper_) {
  for (size_t i = 0; i < kPreservedKeys.size(); ++i) {
    const std::wstring text(kPreservedKeys[i].guid.begin(),
                            kPreservedKeys[i].guid.end());
    if (FAILED(CLSIDFromString(text.c_str(), &preservedKeyGuids_[i]))) {
      // An unreadable GUID becomes the null one, so the arrays stay in step with kPreservedKeys by
      // index.
      preservedKeyGuids_[i] = GUID_NULL;
    }
  }
  // Counts this object as a user of the module until the destructor gives the count back as its
  // last step.
  ModuleAddRef();
}

TavioTextService::~TavioTextService() {
  DeactivateQuietly();
  // Repeated here because an exception inside DeactivateQuietly would skip its own close.
  settings_.Close();
  ModuleRelease();
}

STDMETHODIMP TavioTextService::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) ||
      IsEqualIID(riid, IID_ITfTextInputProcessor)) {
    *ppv = static_cast<ITfTextInputProcessor*>(this);
  } else if (IsEqualIID(riid, IID_ITfKeyEventSink)) {
    *ppv = static_cast<ITfKeyEventSink*>(this);
  } else if (IsEqualIID(riid, IID_ITfCompositionSink)) {
    *ppv = static_cast<ITfCompositionSink*>(this);
  } else {
    // The out-pointer is already null here, as COM asks of a failed query.
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) TavioTextService::AddRef() {
  // Interlocked, because request callbacks can hold and drop references on another thread.
  return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

STDMETHODIMP_(ULONG) TavioTextService::Release() {
  const LONG count = InterlockedDecrement(&refCount_);
  if (count == 0) delete this;
  // Returns the local count, since the object may be gone by now.
  return static_cast<ULONG>(count);
}

STDMETHODIMP TavioTextService::Activate(ITfThreadMgr* threadMgr,
                                        TfClientId clientId) {
  // A second activation changes nothing and still reports success.
  if (threadMgr == nullptr || active_) return S_OK;
  try {
    active_ = true;
    clientId_ = clientId;
    threadManager_ = ComPtr<ITfThreadMgr>::Share(threadMgr);
    threadId_ = GetCurrentThreadId();
    // Prefers a writable view; a read-only one still gives the current state, and writing can
    // reopen it later.
    if (!settings_.Open(true)) (void)settings_.Open(false);

    candidateView_ = options_.candidateView ? options_.candidateView()
                                            : MakeDefaultCandidateView();
    // A view that cannot be set up is dropped, and the document port then skips its calls.
    if (candidateView_ &&
        !candidateView_->RegisterAndCreate(ModuleInstance())) {
      candidateView_->Destroy();
      candidateView_.reset();
    }
    const bool windowCreated = CreateMessageWindow();
    AdviseKeySink();
    // The window must exist before the worker starts, as answers are posted to it. Without a
    // window the worker is not started at all.
    const bool workerStarted = windowCreated && client_.Start();
    core_.Activate(windowCreated, workerStarted);
  } catch (...) {
  }
  return S_OK;
}

STDMETHODIMP TavioTextService::Deactivate() {
  DeactivateQuietly();
  return S_OK;
}

void TavioTextService::DeactivateQuietly() noexcept {
  try {
    // Goes first, so that no new answer can be posted while the window and its queue are cleared.
    client_.Stop();
    // Has to run while the thread manager and client id are still set, since unregistering needs
    // both.
    UnadviseKeySink();
    DestroyMessageWindow();
    if (candidateView_) {
      candidateView_->Hide();
      candidateView_->Destroy();
      candidateView_.reset();
    }
    composition_.Reset();
    threadManager_.Reset();
    clientId_ = 0;
    threadId_ = 0;
    core_.Deactivate();
    settings_.Close();
    active_ = false;
  } catch (...) {
  }
}

bool TavioTextService::CreateMessageWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &TavioTextService::MessageWindowProc;
  windowClass.hInstance = ModuleInstance();
  windowClass.lpszClassName = kMessageWindowClass;
  // A class left registered by another instance in the process is good enough, so that error is
  // accepted.
  if (!RegisterClassW(&windowClass) &&
      GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return false;
  }
  // A message-only window is never shown. The last argument reaches the window procedure with
  // WM_NCCREATE.
  messageWindow_ =
      CreateWindowExW(0, kMessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                      nullptr, ModuleInstance(), this);
  return messageWindow_ != nullptr;
}

void TavioTextService::DestroyMessageWindow() {
  if (messageWindow_ == nullptr) return;
  // Answers posted after the last key (the worker has stopped, so no more
  // come) would be lost with the window together with their references.
  MSG message;
  // The filter removes candidate answers only. It must run on the thread that made the window,
  // because a thread can peek only at its own queue.
  while (PeekMessageW(&message, messageWindow_, kCandidatesReadyMessage,
                      kCandidatesReadyMessage, PM_REMOVE)) {
    FreeRecord(reinterpret_cast<CandidatesRecord*>(message.lParam));
  }
  DestroyWindow(messageWindow_);
  messageWindow_ = nullptr;
  // Windows refuses this while another window of the class exists; the result is ignored, and the
  // class then stays for that window.
  UnregisterClassW(kMessageWindowClass, ModuleInstance());
}

void TavioTextService::AdviseKeySink() {
  auto keystrokes = threadManager_.As<ITfKeystrokeMgr>(IID_ITfKeystrokeMgr);
  if (!keystrokes) return;
  if (FAILED(keystrokes->AdviseKeyEventSink(
          clientId_, static_cast<ITfKeyEventSink*>(this), TRUE))) {
    return;
  }
  // Set only after success, so teardown does not withdraw a sink that was never accepted.
  keySinkAdvised_ = true;
  for (size_t i = 0; i < kPreservedKeys.size(); ++i) {
    TF_PRESERVEDKEY key{};
    key.uVKey = kPreservedKeys[i].virtualKey;
    key.uModifiers = kPreservedKeys[i].alt ? TF_MOD_ALT : 0;
    // Remembered key by key, because one may be refused while the others are taken, and only those
    // taken are withdrawn later.
    preservedKeyRegistered_[i] = SUCCEEDED(keystrokes->PreserveKey(
        clientId_, preservedKeyGuids_[i], &key,
        reinterpret_cast<const WCHAR*>(kPreservedKeyDescription.data()),
        static_cast<ULONG>(kPreservedKeyDescription.size())));
  }
}

void TavioTextService::UnadviseKeySink() {
  auto keystrokes = threadManager_.As<ITfKeystrokeMgr>(IID_ITfKeystrokeMgr);
  if (keystrokes && keySinkAdvised_ && clientId_ != 0) {
    for (size_t i = 0; i < kPreservedKeys.size(); ++i) {
      if (!preservedKeyRegistered_[i]) continue;
      TF_PRESERVEDKEY key{};
      // The key and modifiers must be built just as at registration, since the pair with the GUID
      // identifies the entry.
      key.uVKey = kPreservedKeys[i].virtualKey;
      key.uModifiers = kPreservedKeys[i].alt ? TF_MOD_ALT : 0;
      keystrokes->UnpreserveKey(preservedKeyGuids_[i], &key);
    }
    keystrokes->UnadviseKeyEventSink(clientId_);
  }
  // Cleared whether or not anything was withdrawn, so a later activation starts afresh.
  preservedKeyRegistered_.fill(false);
  keySinkAdvised_ = false;
}

LRESULT CALLBACK TavioTextService::MessageWindowProc(HWND window, UINT message,
                                                     WPARAM wParam,
                                                     LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == kCandidatesReadyMessage) {
    auto* record = reinterpret_cast<CandidatesRecord*>(lParam);
    if (record != nullptr) {
      try {
        // Goes through the record's own reference, which keeps the service alive during the call
        // even if the framework has let go of it.
        record->service->OnCandidatesRecord(record);
      } catch (...) {
      }
      // Outside the try block, so the references are released even when the handler throws.
      FreeRecord(record);
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void TavioTextService::OnCandidatesRecord(CandidatesRecord* record) {
  core_.OnCandidatesReady(record->ready);
}

void TavioTextService::FreeRecord(CandidatesRecord* record) {
  if (record == nullptr) return;
  if (record->context != nullptr) record->context->Release();
  // May be the last reference and destroy the service, so nothing after it may use the service.
  if (record->service != nullptr) record->service->Release();
  delete record;
}

// ---- Key event sink ----

STDMETHODIMP TavioTextService::OnSetFocus(BOOL foreground) {
  try {
    core_.OnSetFocus(foreground != FALSE);
  } catch (...) {
  }
  return S_OK;
}

namespace {

// The key sink's boundary: checks the out-parameter, answers "not eaten"
// unless the core says otherwise, and lets no exception out.
template <typename Handler>
HRESULT AnswerKey(BOOL* eaten, Handler handler) {
  if (eaten == nullptr) return E_POINTER;
  *eaten = FALSE;
  try {
    *eaten = handler() ? TRUE : FALSE;
  } catch (...) {
  }
  // Success even after an exception: the key then counts as not eaten and goes on to the
  // application.
  return S_OK;
}

}  // namespace

STDMETHODIMP TavioTextService::OnTestKeyDown(ITfContext*, WPARAM wParam,
                                             LPARAM lParam, BOOL* eaten) {
  return AnswerKey(eaten, [&] {
    // Only asks whether the key would be eaten; no context is handed over, so nothing can be
    // edited here.
    return core_.OnTestKeyDown(static_cast<uint32_t>(wParam),
                               static_cast<uint32_t>(lParam));
  });
}

STDMETHODIMP TavioTextService::OnTestKeyUp(ITfContext*, WPARAM wParam,
                                           LPARAM lParam, BOOL* eaten) {
  return AnswerKey(eaten, [&] {
    return core_.OnTestKeyUp(static_cast<uint32_t>(wParam),
                             static_cast<uint32_t>(lParam));
  });
}

STDMETHODIMP TavioTextService::OnKeyDown(ITfContext* context, WPARAM wParam,
                                         LPARAM lParam, BOOL* eaten) {
  return AnswerKey(eaten, [&] {
    // Virtual key and key data fit in 32 bits, so narrowing loses nothing. A null context is
    // passed on, and the core answers it with "not eaten".
    return core_.OnKeyDown(AsDocument(context), static_cast<uint32_t>(wParam),
                           static_cast<uint32_t>(lParam));
  });
}

STDMETHODIMP TavioTextService::OnKeyUp(ITfContext*, WPARAM wParam,
                                       LPARAM lParam, BOOL* eaten) {
  return AnswerKey(eaten, [&] {
    return core_.OnKeyUp(static_cast<uint32_t>(wParam),
                         static_cast<uint32_t>(lParam));
  });
}

STDMETHODIMP TavioTextService::OnPreservedKey(ITfContext* context, REFGUID guid,
                                              BOOL* eaten) {
  if (eaten == nullptr) return E_POINTER;
  *eaten = FALSE;
  try {
    for (size_t i = 0; i < kPreservedKeys.size(); ++i) {
      // The framework names the key by GUID alone; the matching index leads to the id the core
      // knows.
      if (IsEqualGUID(guid, preservedKeyGuids_[i])) {
        *eaten =
            core_.OnPreservedKey(AsDocument(context), kPreservedKeys[i].id);
        break;
      }
    }
  } catch (...) {
  }
  return S_OK;
}

STDMETHODIMP TavioTextService::OnCompositionTerminated(
    TfEditCookie, ITfComposition* composition) {
  try {
    // Only the composition held here is let go, so the end of a different one does not drop it.
    // The core is told in either case.
    if (composition != nullptr && composition == composition_.Get()) {
      composition_.Reset();
    }
    core_.OnCompositionTerminated();
  } catch (...) {
  }
  return S_OK;
}

}  // namespace TavioIME
