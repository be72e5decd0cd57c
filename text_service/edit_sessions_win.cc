/*
 * Edits the document and places the candidate window from inside TSF edit sessions, where the edit
 * cookie passed to DoEditSession grants access to the text. The base class supplies COM identity,
 * reference counting and the two held pointers, and the derived sessions add a payload and the
 * work itself. They meet through the service's current composition: one session starts or updates
 * it, the commit session takes it and ends it, and the candidate session only reads its range.
 * Exceptions are turned into E_FAIL so that none crosses the COM boundary.
 */
#include "text_service/edit_sessions_win.h"

#include <utility>

#include "text_service/com_ptr_win.h"
#include "text_service/text_service_win.h"

namespace TavioIME {
namespace {

const WCHAR* Chars(const std::u16string& text) {
  // Both types are 16-bit units on Windows. The pointer is valid only while `text` lives
  // unchanged.
  return reinterpret_cast<const WCHAR*>(text.c_str());
}

// Counts UTF-16 units, not characters, as TSF does: a surrogate pair counts as 2.
LONG Length(const std::u16string& text) {
  return static_cast<LONG>(text.size());
}

// Puts the caret at the end of `range` (by character positions when the
// range offers them).
HRESULT MoveCaretToEnd(TfEditCookie ec, ITfContext* context, ITfRange* range) {
  // The clone is what gets collapsed, so the caller's range keeps its extent.
  ComPtr<ITfRange> clone;
  HRESULT hr = range->Clone(clone.Put());
  if (FAILED(hr)) return hr;
  if (!clone) return E_FAIL;
  if (auto acp = clone.As<ITfRangeACP>(IID_ITfRangeACP)) {
    LONG start = 0;
    LONG length = 0;
    hr = acp->GetExtent(&start, &length);
    // An extent with start 5 and length 3 becomes start 8 and length 0.
    if (SUCCEEDED(hr)) hr = acp->SetExtent(start + length, 0);
  } else {
    hr = clone->Collapse(ec, TF_ANCHOR_END);
  }
  if (FAILED(hr)) return hr;
  TF_SELECTION selection{};
  selection.range = clone.Get();
  selection.style.ase = TF_AE_END;
  selection.style.fInterimChar = FALSE;
  return context->SetSelection(ec, 1, &selection);
}

}  // namespace

// The count starts at 1, so the creator owns a reference and must release it. Null pointers are
// accepted here and checked in DoEditSession.
EditSessionBase::EditSessionBase(TavioTextService* service, ITfContext* context)
    : service_(service), context_(context) {
  if (service_ != nullptr) service_->AddRef();
  if (context_ != nullptr) context_->AddRef();
}

EditSessionBase::~EditSessionBase() {
  if (context_ != nullptr) context_->Release();
  if (service_ != nullptr) service_->Release();
}

STDMETHODIMP EditSessionBase::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Both interfaces yield the same pointer, which keeps the COM identity rule for IUnknown.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITfEditSession)) {
    *ppv = static_cast<ITfEditSession*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) EditSessionBase::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

STDMETHODIMP_(ULONG) EditSessionBase::Release() {
  // The count is kept in a local because the member is gone once the object deletes itself.
  const LONG count = InterlockedDecrement(&refCount_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

CompositionEditSession::CompositionEditSession(TavioTextService* service,
                                               ITfContext* context,
                                               std::u16string text)
    : EditSessionBase(service, context), text_(std::move(text)) {}

STDMETHODIMP CompositionEditSession::DoEditSession(TfEditCookie ec) {
  if (service_ == nullptr) return E_FAIL;
  try {
    if (context_ == nullptr) return E_INVALIDARG;
    // This case comes before the active check, so a queued clear still removes the composition
    // after deactivation.
    if (text_.empty()) {
      if (ComPtr<ITfComposition> composition = service_->TakeComposition()) {
        // Ending a composition keeps its text in the document; Escape and
        // the last Backspace must leave nothing, so the text goes first.
        ComPtr<ITfRange> range;
        if (SUCCEEDED(composition->GetRange(range.Put())) && range) {
          range->SetText(ec, 0, L"", 0);
        }
        composition->EndComposition(ec);
      }
      return S_OK;
    }
    // A queued update that runs after deactivation starts nothing.
    if (!service_->active()) return S_OK;
    if (ITfComposition* composition = service_->composition()) {
      ComPtr<ITfRange> range;
      HRESULT hr = composition->GetRange(range.Put());
      if (FAILED(hr)) return hr;
      if (!range) return E_FAIL;
      // Replaces the whole composition text; the composition itself carries on.
      hr = range->SetText(ec, 0, Chars(text_), Length(text_));
      if (FAILED(hr)) return hr;
      return MoveCaretToEnd(ec, context_, range.Get());
    }
    auto insert = ComPtr<ITfContext>::Share(context_).As<ITfInsertAtSelection>(
        IID_ITfInsertAtSelection);
    if (!insert) return E_FAIL;
    ComPtr<ITfRange> range;
    // TF_IAS_QUERYONLY inserts nothing and only returns the range the text would take. The
    // composition is started on that range first, and the text is then written inside it.
    HRESULT hr = insert->InsertTextAtSelection(
        ec, TF_IAS_QUERYONLY, Chars(text_), Length(text_), range.Put());
    if (FAILED(hr)) return hr;
    if (!range) return E_FAIL;
    auto contextComposition =
        ComPtr<ITfContext>::Share(context_).As<ITfContextComposition>(
            IID_ITfContextComposition);
    if (!contextComposition) return E_FAIL;
    ComPtr<ITfComposition> composition;
    hr = contextComposition->StartComposition(
        ec, range.Get(), service_->compositionSink(), composition.Put());
    if (FAILED(hr)) return hr;
    if (!composition) return E_FAIL;
    hr = range->SetText(ec, 0, Chars(text_), Length(text_));
    if (FAILED(hr)) {
      // The service does not know this composition yet, so it has to be ended here or it would
      // stay open.
      composition->EndComposition(ec);
      return hr;
    }
    // Recorded only once the text is in place. If moving the caret then fails, the error is
    // returned but the composition stays recorded.
    service_->SetComposition(composition);
    return MoveCaretToEnd(ec, context_, range.Get());
  } catch (...) {
    return E_FAIL;
  }
}

CommitEditSession::CommitEditSession(TavioTextService* service,
                                     ITfContext* context, std::u16string text)
    : EditSessionBase(service, context), text_(std::move(text)) {}

STDMETHODIMP CommitEditSession::DoEditSession(TfEditCookie ec) {
  if (service_ == nullptr) return E_FAIL;
  try {
    // An empty commit succeeds without touching a live composition.
    if (context_ == nullptr || text_.empty()) return S_OK;
    if (ComPtr<ITfComposition> composition = service_->TakeComposition()) {
      ComPtr<ITfRange> range;
      HRESULT hr = composition->GetRange(range.Put());
      if (FAILED(hr)) return hr;
      if (!range) return E_FAIL;
      hr = range->SetText(ec, 0, Chars(text_), Length(text_));
      // The composition is ended even when setting the text failed; the text error is then
      // reported ahead of this one.
      const HRESULT ended = composition->EndComposition(ec);
      if (FAILED(hr)) return hr;
      if (FAILED(ended)) return ended;
      return MoveCaretToEnd(ec, context_, range.Get());
    }
    auto insert = ComPtr<ITfContext>::Share(context_).As<ITfInsertAtSelection>(
        IID_ITfInsertAtSelection);
    if (!insert) return E_FAIL;
    ComPtr<ITfRange> range;
    // With flags 0 the text is really inserted, unlike the query in the composition session.
    const HRESULT hr = insert->InsertTextAtSelection(
        ec, 0, Chars(text_), Length(text_), range.Put());
    if (FAILED(hr)) return hr;
    if (range) return MoveCaretToEnd(ec, context_, range.Get());
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

// A page count of 0 is stored as 1; other values are kept as given.
CandidateWindowEditSession::CandidateWindowEditSession(
    TavioTextService* service, ITfContext* context,
    std::vector<std::u16string> candidates, int selectedIndex, int pageIndex,
    int pageCount)
    : EditSessionBase(service, context),
      candidates_(std::move(candidates)),
      selectedIndex_(selectedIndex),
      pageIndex_(pageIndex),
      pageCount_(pageCount == 0 ? 1 : pageCount) {}

STDMETHODIMP CandidateWindowEditSession::DoEditSession(TfEditCookie ec) {
  if (service_ == nullptr) return E_FAIL;
  try {
    CandidateView* view = service_->candidateView();
    // Having nothing to show counts as success, also when a queued session runs after
    // deactivation.
    if (context_ == nullptr || view == nullptr || candidates_.empty() ||
        !service_->active()) {
      return S_OK;
    }
    ComPtr<ITfRange> range;
    if (ITfComposition* composition = service_->composition()) {
      // A failed lookup leaves the range empty, which leads to the selection below.
      if (FAILED(composition->GetRange(range.Put()))) range.Reset();
    }
    if (!range) {
      TF_SELECTION selection{};
      ULONG fetched = 0;
      if (SUCCEEDED(context_->GetSelection(ec, TF_DEFAULT_SELECTION, 1,
                                           &selection, &fetched))) {
        // GetSelection hands over a reference to the range, so it must end up in a ComPtr or be
        // released by hand.
        if (fetched == 1) {
          range = ComPtr<ITfRange>(selection.range);
        } else if (fetched > 0 && selection.range != nullptr) {
          selection.range->Release();
        }
      }
    }
    if (range) {
      ComPtr<ITfContextView> contextView;
      if (SUCCEEDED(context_->GetActiveView(contextView.Put())) &&
          contextView) {
        RECT rect{};
        BOOL clipped = FALSE;
        if (SUCCEEDED(
                contextView->GetTextExt(ec, range.Get(), &rect, &clipped))) {
          // GetTextExt reports screen coordinates: text with left 100 and bottom 220 puts the
          // window at (100, 220).
          view->Show(POINT{rect.left, rect.bottom}, candidates_, selectedIndex_,
                     pageIndex_, pageCount_);
          return S_OK;
        }
      }
    }
    // Reached when there is no range or no view, or when the text extent is not available, so the
    // candidates still appear.
    view->Show(CaretFallbackPoint(), candidates_, selectedIndex_, pageIndex_,
               pageCount_);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

POINT CaretFallbackPoint() {
  // GetFocus sees only windows attached to the calling thread's message queue and otherwise
  // returns null, which leads to the foreground window.
  if (HWND focus = GetFocus()) {
    POINT caret{};
    if (GetCaretPos(&caret)) {
      // GetCaretPos gives client coordinates, while the candidate window is placed in screen
      // coordinates.
      ClientToScreen(focus, &caret);
      return caret;
    }
  }
  if (HWND foreground = GetForegroundWindow()) {
    RECT rect{};
    if (GetWindowRect(foreground, &rect)) {
      // A foreground window at (200, 100) gives (224, 172).
      return POINT{rect.left + 24, rect.top + 72};
    }
  }
  return POINT{0, 0};
}

}  // namespace TavioIME
