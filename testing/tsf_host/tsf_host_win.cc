/*
 * Plays the application side of the Text Services Framework in memory, so that a text service can
 * be driven without a real application. HostThreadMgr sends key presses to the one registered
 * sink; the service can then ask HostContext for an edit session, in which it changes the text
 * through ranges, the selection or a composition. Text changes go through HostContext::Replace,
 * which moves the live ranges and the selection along. Ranges and compositions hold a reference on
 * their context, so it outlives them. Methods the host does not support return E_NOTIMPL.
 */
#include "testing/tsf_host/tsf_host_win.h"

#include <olectl.h>

#include <algorithm>
#include <atomic>

namespace TavioIME::tsf_host {
namespace {

// Raised in the constructors and lowered in the destructors of ranges, compositions, contexts and
// thread managers, so a count above zero once the caller has let go of everything means a
// reference was left over.
std::atomic<long> g_liveObjects{0};

// Common success path of QueryInterface. Callers cast to the exact interface first, because in a
// class with several interface bases each base has its own address, and a void pointer to the
// wrong one would call through the wrong table. The AddRef gives the caller a reference of its
// own.
template <typename T>
HRESULT Answer(T* object, void** ppv) {
  *ppv = object;
  object->AddRef();
  return S_OK;
}

}  // namespace

long LiveHostObjects() { return g_liveObjects.load(); }

// ---- Ranges ----

class HostRange final : public ITfRangeACP {
 public:
  // The reference count starts at 1 and belongs to whoever calls new. Registering with the context
  // lets Replace move this range when other edits shift the text.
  HostRange(HostContext* context, LONG start, LONG end)
      : context_(context), start_(start), end_(end) {
    context_->AddRef();
    context_->AddRange(this);
    ++g_liveObjects;
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITfRange) ||
        IsEqualIID(riid, IID_ITfRangeACP)) {
      return Answer(static_cast<ITfRangeACP*>(this), ppv);
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refCount_));
  }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG count = InterlockedDecrement(&refCount_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

  STDMETHODIMP GetText(TfEditCookie, DWORD, WCHAR* text, ULONG max,
                       ULONG* length) override {
    if (length == nullptr) return E_INVALIDARG;
    const std::u16string& doc = context_->text();
    // Copies no terminator and leaves the range where it is, so a repeated call returns the same
    // text. For the range 1 to 4 of "kanji" and a max of 2 it gives "an" and a length of 2.
    const ULONG n = std::min<ULONG>(max, static_cast<ULONG>(end_ - start_));
    for (ULONG i = 0; i < n; ++i) text[i] = doc[start_ + i];
    *length = n;
    return S_OK;
  }
  STDMETHODIMP SetText(TfEditCookie, DWORD, const WCHAR* text,
                       LONG length) override {
    // Null text is accepted only with length 0, which deletes the range's text.
    if (text == nullptr && length != 0) return E_INVALIDARG;
    std::u16string value;
    // A negative length means that the text ends at a null character.
    if (length < 0) {
      for (const WCHAR* p = text; *p != 0; ++p) value.push_back(*p);
    } else {
      value.assign(reinterpret_cast<const char16_t*>(text), length);
    }
    // Passing this makes Replace set the range to exactly the new text instead of shifting it like
    // the others.
    context_->Replace(start_, end_, value, this);
    return S_OK;
  }
  STDMETHODIMP GetFormattedText(TfEditCookie, IDataObject**) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetEmbedded(TfEditCookie, REFGUID, REFIID, IUnknown**) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP InsertEmbedded(TfEditCookie, DWORD, IDataObject*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP ShiftStart(TfEditCookie, LONG, LONG*,
                          const TF_HALTCOND*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP ShiftEnd(TfEditCookie, LONG, LONG*,
                        const TF_HALTCOND*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP ShiftStartToRange(TfEditCookie, ITfRange*, TfAnchor) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP ShiftEndToRange(TfEditCookie, ITfRange*, TfAnchor) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP ShiftStartRegion(TfEditCookie, TfShiftDir, BOOL*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP ShiftEndRegion(TfEditCookie, TfShiftDir, BOOL*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP IsEmpty(TfEditCookie, BOOL* empty) override {
    if (empty == nullptr) return E_INVALIDARG;
    *empty = start_ == end_;
    return S_OK;
  }
  STDMETHODIMP Collapse(TfEditCookie, TfAnchor anchor) override {
    if (anchor == TF_ANCHOR_START) {
      end_ = start_;
    } else {
      start_ = end_;
    }
    return S_OK;
  }
  STDMETHODIMP IsEqualStart(TfEditCookie, ITfRange*, TfAnchor, BOOL*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP IsEqualEnd(TfEditCookie, ITfRange*, TfAnchor, BOOL*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP CompareStart(TfEditCookie, ITfRange*, TfAnchor, LONG*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP CompareEnd(TfEditCookie, ITfRange*, TfAnchor, LONG*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP AdjustForInsert(TfEditCookie, ULONG, BOOL*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetGravity(TfGravity*, TfGravity*) override { return E_NOTIMPL; }
  STDMETHODIMP SetGravity(TfEditCookie, TfGravity, TfGravity) override {
    return E_NOTIMPL;
  }
  // The clone is a separate range whose first reference belongs to the caller. Later edits of the
  // text move both, but collapsing one leaves the other alone.
  STDMETHODIMP Clone(ITfRange** clone) override {
    if (clone == nullptr) return E_INVALIDARG;
    *clone = new HostRange(context_, start_, end_);
    return S_OK;
  }
  STDMETHODIMP GetContext(ITfContext** context) override {
    if (context == nullptr) return E_INVALIDARG;
    return context_->QueryInterface(IID_ITfContext,
                                    reinterpret_cast<void**>(context));
  }
  STDMETHODIMP GetExtent(LONG* start, LONG* length) override {
    if (start == nullptr || length == nullptr) return E_INVALIDARG;
    *start = start_;
    *length = end_ - start_;
    return S_OK;
  }
  // Checked against the current text length because GetText indexes the text without a check of
  // its own. In "abc", start 1 with length 2 is accepted; start 2 with length 2 would end at 4 and
  // is refused.
  STDMETHODIMP SetExtent(LONG start, LONG length) override {
    if (start < 0 || length < 0 ||
        start + length > static_cast<LONG>(context_->text().size())) {
      return E_INVALIDARG;
    }
    start_ = start;
    end_ = start + length;
    return S_OK;
  }

  LONG start() const { return start_; }
  LONG end() const { return end_; }
  void Set(LONG start, LONG end) {
    start_ = start;
    end_ = end;
  }

 private:
  // Private, so that only Release can destroy the object. The range leaves the context's list
  // before it drops its reference, because that may be the last one and destroy the context.
  ~HostRange() {
    context_->RemoveRange(this);
    context_->Release();
    --g_liveObjects;
  }

  LONG refCount_ = 1;
  HostContext* context_;  // owned reference
  LONG start_;
  LONG end_;
};

// The extent of any range of this host (all ranges a text service gets
// here are ours); false for a foreign one.
bool ExtentOf(ITfRange* range, LONG* start, LONG* end) {
  if (range == nullptr) return false;
  // Asks for the interface instead of casting to HostRange, so a range without ITfRangeACP is
  // refused.
  ITfRangeACP* acp = nullptr;
  if (FAILED(range->QueryInterface(IID_ITfRangeACP,
                                   reinterpret_cast<void**>(&acp)))) {
    return false;
  }
  LONG length = 0;
  const bool ok = SUCCEEDED(acp->GetExtent(start, &length));
  acp->Release();
  *end = *start + length;
  return ok;
}

// ---- Composition ----

class HostComposition final : public ITfComposition {
 public:
  // Takes over the caller's reference to range without an AddRef, but adds its own to the context
  // and the sink. The sink may be null.
  HostComposition(HostContext* context, HostRange* range,
                  ITfCompositionSink* sink)
      : context_(context), range_(range), sink_(sink) {
    context_->AddRef();
    if (sink_ != nullptr) sink_->AddRef();
    ++g_liveObjects;
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) ||
        IsEqualIID(riid, IID_ITfComposition)) {
      return Answer(static_cast<ITfComposition*>(this), ppv);
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refCount_));
  }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG count = InterlockedDecrement(&refCount_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

  STDMETHODIMP GetRange(ITfRange** range) override {
    if (range == nullptr) return E_INVALIDARG;
    *range = nullptr;
    if (range_ == nullptr) return E_FAIL;
    // Hands out a clone, so that collapsing or resizing it does not change the composition's own
    // extent.
    return range_->Clone(range);
  }
  STDMETHODIMP ShiftStart(TfEditCookie, ITfRange*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP ShiftEnd(TfEditCookie, ITfRange*) override { return E_NOTIMPL; }
  // Ends the composition without calling OnCompositionTerminated; that call comes from
  // TerminateComposition, when the host is the one to end it.
  STDMETHODIMP EndComposition(TfEditCookie) override {
    if (range_ == nullptr) return E_UNEXPECTED;  // ended already
    End();
    return S_OK;
  }

  // The composition's own range (not a clone): the document edits move it.
  HostRange* range() const { return range_; }
  ITfCompositionSink* sink() const { return sink_; }
  // Releases range and sink and sets them to null, so the destructor does not release them twice
  // and GetRange fails from then on. CompositionEnded comes last because it may drop the last
  // reference and destroy this object.
  void End() {
    if (range_ != nullptr) {
      range_->Release();
      range_ = nullptr;
    }
    if (sink_ != nullptr) {
      sink_->Release();
      sink_ = nullptr;
    }
    context_->CompositionEnded(this);
  }

 private:
  ~HostComposition() {
    if (range_ != nullptr) range_->Release();
    if (sink_ != nullptr) sink_->Release();
    context_->Release();
    --g_liveObjects;
  }

  LONG refCount_ = 1;
  HostContext* context_;      // owned reference
  HostRange* range_;          // owned reference; null once ended
  ITfCompositionSink* sink_;  // owned reference; null once ended
};

// ---- Context ----

HostContext::HostContext() { ++g_liveObjects; }

// When Release gets here no reference is left, so no range or composition can still point to this
// context. Sessions still queued are released without being run.
HostContext::~HostContext() {
  for (ITfEditSession* session : queue_) session->Release();
  --g_liveObjects;
}

STDMETHODIMP HostContext::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // IID_IUnknown gets the ITfContext pointer each time, because COM compares IUnknown pointers to
  // tell whether two interfaces belong to the same object.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITfContext)) {
    return Answer(static_cast<ITfContext*>(this), ppv);
  }
  if (IsEqualIID(riid, IID_ITfInsertAtSelection)) {
    return Answer(static_cast<ITfInsertAtSelection*>(this), ppv);
  }
  if (IsEqualIID(riid, IID_ITfContextComposition)) {
    return Answer(static_cast<ITfContextComposition*>(this), ppv);
  }
  if (IsEqualIID(riid, IID_ITfContextView)) {
    return Answer(static_cast<ITfContextView*>(this), ppv);
  }
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) HostContext::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

STDMETHODIMP_(ULONG) HostContext::Release() {
  const LONG count = InterlockedDecrement(&refCount_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

// Only the outermost call clears inSession_; a session run inside another would otherwise mark the
// outer one as finished. Each session gets a new cookie.
HRESULT HostContext::RunSession(ITfEditSession* session, DWORD) {
  const bool outer = !inSession_;
  inSession_ = true;
  const HRESULT hr = session->DoEditSession(nextCookie_++);
  if (outer) inSession_ = false;
  return hr;
}

STDMETHODIMP HostContext::RequestEditSession(TfClientId,
                                             ITfEditSession* session,
                                             DWORD flags,
                                             HRESULT* sessionResult) {
  if (session == nullptr || sessionResult == nullptr) return E_INVALIDARG;
  if ((flags & TF_ES_READ) == 0) return E_INVALIDARG;
  if ((flags & TF_ES_SYNC) != 0 && (flags & TF_ES_ASYNC) != 0) {
    return E_INVALIDARG;
  }
  // TF_ES_SYNC runs at once or is refused, and TF_ES_ASYNC is always queued. A request with
  // neither flag runs at once if no session is active and refuseSync_ is off, and is queued
  // otherwise. The return value only tells that the request was valid; what became of the session
  // is in *sessionResult.
  const bool wantSync = (flags & TF_ES_SYNC) != 0;
  const bool mayRunNow = (flags & TF_ES_ASYNC) == 0 && !refuseSync_;
  if (wantSync && !mayRunNow) {
    *sessionResult = kSessionRefusedSync;
    return S_OK;
  }
  if (mayRunNow && !inSession_) {
    *sessionResult = RunSession(session, flags);
    return S_OK;
  }
  if (wantSync) {  // a synchronous request inside a session
    *sessionResult = kSessionRefusedSync;
    return S_OK;
  }
  // The queue keeps its own reference, as the caller may release the session before
  // PumpEditSessions runs it.
  session->AddRef();
  queue_.push_back(session);
  *sessionResult = kSessionQueued;
  return S_OK;
}

int HostContext::PumpEditSessions() {
  int ran = 0;
  while (!queue_.empty()) {
    ITfEditSession* session = queue_.front();
    // Taken out before it runs, because the session may queue another one and change the vector. A
    // session queued this way goes to the end and is run and counted by this same call.
    queue_.erase(queue_.begin());
    RunSession(session, TF_ES_READWRITE);
    session->Release();
    ++ran;
  }
  return ran;
}

STDMETHODIMP HostContext::InWriteSession(TfClientId, BOOL* writing) {
  if (writing == nullptr) return E_INVALIDARG;
  *writing = inSession_;
  return S_OK;
}

STDMETHODIMP HostContext::GetSelection(TfEditCookie, ULONG index, ULONG count,
                                       TF_SELECTION* selection,
                                       ULONG* fetched) {
  if (selection == nullptr || fetched == nullptr) return E_INVALIDARG;
  *fetched = 0;
  if (count == 0) return S_OK;
  if (index != 0 && index != static_cast<ULONG>(TF_DEFAULT_SELECTION))
    return E_INVALIDARG;
  // The new range's first reference passes to the caller, who has to release it.
  selection[0].range = new HostRange(this, selectionStart_, selectionEnd_);
  selection[0].style.ase = TF_AE_END;
  selection[0].style.fInterimChar = FALSE;
  *fetched = 1;
  return S_OK;
}

STDMETHODIMP HostContext::SetSelection(TfEditCookie, ULONG count,
                                       const TF_SELECTION* selection) {
  if (selection == nullptr || count != 1) return E_INVALIDARG;
  LONG start = 0;
  LONG end = 0;
  if (!ExtentOf(selection[0].range, &start, &end)) return E_INVALIDARG;
  // Only the positions are kept, not the range or its style, and Clamp holds them inside the text.
  selectionStart_ = Clamp(start);
  selectionEnd_ = Clamp(end);
  return S_OK;
}

STDMETHODIMP HostContext::GetStart(TfEditCookie, ITfRange** start) {
  if (start == nullptr) return E_INVALIDARG;
  *start = new HostRange(this, 0, 0);
  return S_OK;
}

STDMETHODIMP HostContext::GetEnd(TfEditCookie, ITfRange** end) {
  if (end == nullptr) return E_INVALIDARG;
  const LONG size = static_cast<LONG>(text_.size());
  *end = new HostRange(this, size, size);
  return S_OK;
}

STDMETHODIMP HostContext::GetActiveView(ITfContextView** view) {
  if (view == nullptr) return E_INVALIDARG;
  return Answer(static_cast<ITfContextView*>(this),
                reinterpret_cast<void**>(view));
}

STDMETHODIMP HostContext::EnumViews(IEnumTfContextViews**) { return E_NOTIMPL; }
STDMETHODIMP HostContext::GetStatus(TF_STATUS*) { return E_NOTIMPL; }
STDMETHODIMP HostContext::GetProperty(REFGUID, ITfProperty**) {
  return E_NOTIMPL;
}
STDMETHODIMP HostContext::GetAppProperty(REFGUID, ITfReadOnlyProperty**) {
  return E_NOTIMPL;
}
STDMETHODIMP HostContext::TrackProperties(const GUID**, ULONG, const GUID**,
                                          ULONG, ITfReadOnlyProperty**) {
  return E_NOTIMPL;
}
STDMETHODIMP HostContext::EnumProperties(IEnumTfProperties**) {
  return E_NOTIMPL;
}
STDMETHODIMP HostContext::GetDocumentMgr(ITfDocumentMgr**) { return E_NOTIMPL; }
STDMETHODIMP HostContext::CreateRangeBackup(TfEditCookie, ITfRange*,
                                            ITfRangeBackup**) {
  return E_NOTIMPL;
}

STDMETHODIMP HostContext::InsertTextAtSelection(TfEditCookie, DWORD flags,
                                                const WCHAR* text, LONG length,
                                                ITfRange** range) {
  if (range == nullptr) return E_INVALIDARG;
  *range = nullptr;
  // TF_IAS_QUERYONLY only asks where text would go, so text may be null here and nothing changes.
  if ((flags & TF_IAS_QUERYONLY) != 0) {
    *range = new HostRange(this, selectionStart_, selectionEnd_);
    return S_OK;
  }
  if (text == nullptr && length != 0) return E_INVALIDARG;
  std::u16string value(reinterpret_cast<const char16_t*>(text),
                       length < 0 ? 0 : length);
  // Made before the edit so that Replace can set it to the inserted text. In "ab" with the caret
  // at 1, inserting "xy" gives "axyb", inserted covers 1 to 3 and the caret ends at 3.
  auto* inserted = new HostRange(this, selectionStart_, selectionEnd_);
  Replace(selectionStart_, selectionEnd_, value, inserted);
  // Replace has stretched the selection over the new text; it is collapsed to the end, as after
  // typing.
  selectionStart_ = selectionEnd_ = inserted->end();
  if ((flags & TF_IAS_NOQUERY) != 0) {
    // With TF_IAS_NOQUERY nobody else holds the range, so it is released here and *range stays
    // null.
    inserted->Release();
  } else {
    *range = inserted;
  }
  return S_OK;
}

STDMETHODIMP HostContext::InsertEmbeddedAtSelection(TfEditCookie, DWORD,
                                                    IDataObject*, ITfRange**) {
  return E_NOTIMPL;
}

STDMETHODIMP HostContext::StartComposition(TfEditCookie, ITfRange* range,
                                           ITfCompositionSink* sink,
                                           ITfComposition** composition) {
  if (composition == nullptr) return E_INVALIDARG;
  *composition = nullptr;
  LONG start = 0;
  LONG end = 0;
  if (!ExtentOf(range, &start, &end)) return E_INVALIDARG;
  if (composition_ != nullptr) {
    // One composition at a time in this host: the old one is taken over.
    TerminateComposition();
  }
  // Only the extent of the caller's range is used; the composition gets a range of its own, which
  // Replace keeps up to date. Of the two references on the composition, the first is the host's,
  // held until CompositionEnded, and the AddRef is for the caller.
  composition_ =
      new HostComposition(this, new HostRange(this, start, end), sink);
  composition_->AddRef();
  *composition = composition_;
  return S_OK;
}

STDMETHODIMP HostContext::EnumCompositions(IEnumITfCompositionView**) {
  return E_NOTIMPL;
}
STDMETHODIMP HostContext::FindComposition(TfEditCookie, ITfRange*,
                                          IEnumITfCompositionView**) {
  return E_NOTIMPL;
}
STDMETHODIMP HostContext::TakeOwnership(TfEditCookie, ITfCompositionView*,
                                        ITfCompositionSink*, ITfComposition**) {
  return E_NOTIMPL;
}

STDMETHODIMP HostContext::GetRangeFromPoint(TfEditCookie, const POINT*, DWORD,
                                            ITfRange**) {
  return E_NOTIMPL;
}

STDMETHODIMP HostContext::GetTextExt(TfEditCookie, ITfRange* range, RECT* rect,
                                     BOOL* clipped) {
  if (rect == nullptr || clipped == nullptr || range == nullptr) {
    return E_INVALIDARG;
  }
  // Counted before the failure check, so textExtCalls_ includes calls that are made to fail, but
  // not those with null arguments. The answer does not depend on the range.
  ++textExtCalls_;
  if (failTextExt_) return E_FAIL;
  *rect = textExt_;
  *clipped = FALSE;
  return S_OK;
}

STDMETHODIMP HostContext::GetScreenExt(RECT* rect) {
  if (rect == nullptr) return E_INVALIDARG;
  *rect = RECT{0, 0, 1280, 800};
  return S_OK;
}

STDMETHODIMP HostContext::GetWnd(HWND* window) {
  if (window == nullptr) return E_INVALIDARG;
  *window = nullptr;
  return S_OK;
}

std::u16string HostContext::CompositionText() const {
  if (composition_ == nullptr || composition_->range() == nullptr) return {};
  const HostRange* range = composition_->range();
  return text_.substr(range->start(), range->end() - range->start());
}

void HostContext::TerminateComposition() {
  if (composition_ == nullptr) return;
  HostComposition* composition = composition_;
  // The extra reference keeps the object alive through the callback, in which the sink may end the
  // composition and so drop the host's reference.
  composition->AddRef();
  if (ITfCompositionSink* sink = composition->sink()) {
    // End releases the composition's reference to the sink, so this one keeps the sink alive until
    // its call returns.
    sink->AddRef();
    sink->OnCompositionTerminated(nextCookie_++, composition);
    sink->Release();
  }
  // Skipped if the sink already ended the composition in its callback, even if another has taken
  // its place.
  if (composition_ == composition) composition->End();
  composition->Release();
}

// Gives up the host's reference. Composition and context hold references on each other until this
// happens, so a context with a composition still open is not destroyed.
void HostContext::CompositionEnded(HostComposition* composition) {
  if (composition_ != composition) return;
  composition_ = nullptr;
  composition->Release();
}

LONG HostContext::Clamp(LONG position) const {
  return std::clamp<LONG>(position, 0, static_cast<LONG>(text_.size()));
}

void HostContext::Replace(LONG start, LONG end, std::u16string_view value,
                          HostRange* edited) {
  // After these two lines end is never below start, so the length passed to replace cannot be
  // negative.
  start = Clamp(start);
  end = std::max(start, Clamp(end));
  text_.replace(start, end - start, value);
  // Replacing 2 to 4 of "abcdef" with "XYZ" gives delta 1 and inserted 3: position 5 moves to 6
  // and position 3 goes to 5. Inserting "ka" at 2 leaves a start anchor at 2 but moves an end
  // anchor to 4, so the empty range 2 to 2 becomes 2 to 4.
  const LONG delta = static_cast<LONG>(value.size()) - (end - start);
  const LONG inserted = static_cast<LONG>(value.size());
  // Positions after the replaced text move with it, positions inside it go
  // to its end. At an insertion point a start anchor stays before the new
  // text and an end anchor moves after it, so a collapsed range (such as a
  // new composition's) grows around what is inserted into it.
  auto adjustStart = [&](LONG p) {
    if (p <= start) return p;
    return p >= end ? p + delta : start + inserted;
  };
  auto adjustEnd = [&](LONG p) {
    if (p >= end) return p + delta;
    return p > start ? start + inserted : p;
  };
  for (HostRange* range : ranges_) {
    if (range == edited) continue;
    range->Set(adjustStart(range->start()), adjustEnd(range->end()));
  }
  if (edited != nullptr) edited->Set(start, start + inserted);
  selectionStart_ = adjustStart(selectionStart_);
  selectionEnd_ = adjustEnd(selectionEnd_);
}

void HostContext::RemoveRange(HostRange* range) {
  ranges_.erase(std::remove(ranges_.begin(), ranges_.end(), range),
                ranges_.end());
}

// ---- Thread manager ----

HostThreadMgr::HostThreadMgr() { ++g_liveObjects; }

HostThreadMgr::~HostThreadMgr() {
  if (keySink_ != nullptr) keySink_->Release();
  if (focus_ != nullptr) focus_->Release();
  --g_liveObjects;
}

STDMETHODIMP HostThreadMgr::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITfThreadMgr)) {
    return Answer(static_cast<ITfThreadMgr*>(this), ppv);
  }
  if (IsEqualIID(riid, IID_ITfKeystrokeMgr)) {
    return Answer(static_cast<ITfKeystrokeMgr*>(this), ppv);
  }
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) HostThreadMgr::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

STDMETHODIMP_(ULONG) HostThreadMgr::Release() {
  const LONG count = InterlockedDecrement(&refCount_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

STDMETHODIMP HostThreadMgr::Activate(TfClientId* clientId) {
  if (clientId == nullptr) return E_INVALIDARG;
  *clientId = 1;
  return S_OK;
}
STDMETHODIMP HostThreadMgr::Deactivate() { return S_OK; }
STDMETHODIMP HostThreadMgr::CreateDocumentMgr(ITfDocumentMgr**) {
  return E_NOTIMPL;
}
STDMETHODIMP HostThreadMgr::EnumDocumentMgrs(IEnumTfDocumentMgrs**) {
  return E_NOTIMPL;
}
STDMETHODIMP HostThreadMgr::GetFocus(ITfDocumentMgr**) { return E_NOTIMPL; }
STDMETHODIMP HostThreadMgr::SetFocus(ITfDocumentMgr*) { return E_NOTIMPL; }
STDMETHODIMP HostThreadMgr::AssociateFocus(HWND, ITfDocumentMgr*,
                                           ITfDocumentMgr**) {
  return E_NOTIMPL;
}
STDMETHODIMP HostThreadMgr::IsThreadFocus(BOOL* focus) {
  if (focus == nullptr) return E_INVALIDARG;
  *focus = TRUE;
  return S_OK;
}
STDMETHODIMP HostThreadMgr::GetFunctionProvider(REFCLSID,
                                                ITfFunctionProvider**) {
  return E_NOTIMPL;
}
STDMETHODIMP HostThreadMgr::EnumFunctionProviders(IEnumTfFunctionProviders**) {
  return E_NOTIMPL;
}
STDMETHODIMP HostThreadMgr::GetGlobalCompartment(ITfCompartmentMgr**) {
  return E_NOTIMPL;
}

STDMETHODIMP HostThreadMgr::AdviseKeyEventSink(TfClientId tid,
                                               ITfKeyEventSink* sink,
                                               BOOL foreground) {
  if (sink == nullptr) return E_INVALIDARG;
  // One sink at a time; another is turned away until the first is unadvised.
  if (keySink_ != nullptr) return CONNECT_E_ADVISELIMIT;
  keySink_ = sink;
  keySink_->AddRef();
  sinkClient_ = tid;
  if (foreground) keySink_->OnSetFocus(TRUE);
  return S_OK;
}

STDMETHODIMP HostThreadMgr::UnadviseKeyEventSink(TfClientId tid) {
  if (keySink_ == nullptr || tid != sinkClient_) return CONNECT_E_NOCONNECTION;
  keySink_->Release();
  keySink_ = nullptr;
  return S_OK;
}

STDMETHODIMP HostThreadMgr::GetForeground(CLSID*) { return E_NOTIMPL; }
STDMETHODIMP HostThreadMgr::TestKeyDown(WPARAM, LPARAM, BOOL*) {
  return E_NOTIMPL;
}
STDMETHODIMP HostThreadMgr::TestKeyUp(WPARAM, LPARAM, BOOL*) {
  return E_NOTIMPL;
}
STDMETHODIMP HostThreadMgr::KeyDown(WPARAM, LPARAM, BOOL*) { return E_NOTIMPL; }
STDMETHODIMP HostThreadMgr::KeyUp(WPARAM, LPARAM, BOOL*) { return E_NOTIMPL; }
STDMETHODIMP HostThreadMgr::GetPreservedKey(ITfContext*, const TF_PRESERVEDKEY*,
                                            GUID*) {
  return E_NOTIMPL;
}

STDMETHODIMP HostThreadMgr::IsPreservedKey(REFGUID guid,
                                           const TF_PRESERVEDKEY* key,
                                           BOOL* registered) {
  if (key == nullptr || registered == nullptr) return E_INVALIDARG;
  *registered = FALSE;
  for (const Preserved& p : preserved_) {
    if (IsEqualGUID(p.guid, guid) && p.key.uVKey == key->uVKey &&
        p.key.uModifiers == key->uModifiers) {
      *registered = TRUE;
    }
  }
  return S_OK;
}

STDMETHODIMP HostThreadMgr::PreserveKey(TfClientId, REFGUID guid,
                                        const TF_PRESERVEDKEY* key,
                                        const WCHAR* description,
                                        ULONG length) {
  if (key == nullptr) return E_INVALIDARG;
  for (const Preserved& p : preserved_) {
    // The guid is left out of the check: a key combination can belong to one guid only, so
    // PressKey never has two entries to choose from.
    if (p.key.uVKey == key->uVKey && p.key.uModifiers == key->uModifiers) {
      return TF_E_ALREADY_EXISTS;
    }
  }
  preserved_.push_back({guid, *key,
                        description == nullptr
                            ? std::wstring()
                            : std::wstring(description, length)});
  return S_OK;
}

STDMETHODIMP HostThreadMgr::UnpreserveKey(REFGUID guid,
                                          const TF_PRESERVEDKEY* key) {
  if (key == nullptr) return E_INVALIDARG;
  for (auto it = preserved_.begin(); it != preserved_.end(); ++it) {
    if (IsEqualGUID(it->guid, guid) && it->key.uVKey == key->uVKey &&
        it->key.uModifiers == key->uModifiers) {
      preserved_.erase(it);
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP HostThreadMgr::SetPreservedKeyDescription(REFGUID, const WCHAR*,
                                                       ULONG) {
  return E_NOTIMPL;
}
STDMETHODIMP HostThreadMgr::GetPreservedKeyDescription(REFGUID, BSTR*) {
  return E_NOTIMPL;
}
STDMETHODIMP HostThreadMgr::SimulatePreservedKey(ITfContext*, REFGUID, BOOL*) {
  return E_NOTIMPL;
}

void HostThreadMgr::SetFocusContext(HostContext* context) {
  // AddRef comes before Release, so setting the context that already has the focus cannot destroy
  // it in between. Null clears the focus.
  if (context != nullptr) context->AddRef();
  if (focus_ != nullptr) focus_->Release();
  focus_ = context;
}

bool HostThreadMgr::PressKey(UINT vk, LPARAM lParam, UINT modifiers) {
  if (keySink_ == nullptr) return false;
  ITfContext* context = focus_;
  // Preserved keys come first and need the exact modifiers; a match goes to OnPreservedKey alone,
  // eaten or not, and does not reach OnKeyDown.
  for (const Preserved& p : preserved_) {
    if (p.key.uVKey == vk && p.key.uModifiers == modifiers) {
      BOOL eaten = FALSE;
      keySink_->OnPreservedKey(context, p.guid, &eaten);
      return eaten != FALSE;
    }
  }
  BOOL eaten = FALSE;
  // A key is offered as a test first; OnKeyDown follows only if the sink says it would eat it, and
  // eaten is cleared so that the second answer counts by itself.
  keySink_->OnTestKeyDown(context, vk, lParam, &eaten);
  if (!eaten) return false;
  eaten = FALSE;
  keySink_->OnKeyDown(context, vk, lParam, &eaten);
  return eaten != FALSE;
}

bool HostThreadMgr::ReleaseKey(UINT vk, LPARAM lParam) {
  if (keySink_ == nullptr) return false;
  // A key-up message carries bit 30 (the key was down) and bit 31 (it is being released):
  // 0x001E0001 becomes 0xC01E0001.
  const LPARAM up = lParam | (LPARAM{1} << 30) | (LPARAM{1} << 31);
  BOOL eaten = FALSE;
  // Preserved keys are not looked up here, so their release goes through the same test and key-up
  // pair as that of other keys.
  keySink_->OnTestKeyUp(focus_, vk, up, &eaten);
  if (!eaten) return false;
  eaten = FALSE;
  keySink_->OnKeyUp(focus_, vk, up, &eaten);
  return eaten != FALSE;
}

}  // namespace TavioIME::tsf_host
