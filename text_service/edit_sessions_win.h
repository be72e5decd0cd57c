#ifndef TAVIOIME_TEXT_SERVICE_EDIT_SESSIONS_WIN_H_
#define TAVIOIME_TEXT_SERVICE_EDIT_SESSIONS_WIN_H_

// The edit sessions of the text service: every change to the document and
// every read of its layout runs inside one. A session holds a reference to
// its service and to its context from construction to its final release,
// and carries its own payload, because an asynchronous session runs after
// the key handler has moved on.

#include <msctf.h>
#include <objbase.h>
#include <windows.h>

#include <string>
#include <vector>

namespace TavioIME {

class TavioTextService;

class EditSessionBase : public ITfEditSession {
 public:
  EditSessionBase(TavioTextService* service, ITfContext* context);
  EditSessionBase(const EditSessionBase&) = delete;
  EditSessionBase& operator=(const EditSessionBase&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

 protected:
  virtual ~EditSessionBase();
  TavioTextService* service_;
  ITfContext* context_;

 private:
  LONG refCount_ = 1;
};

// Shows `text` as the composition (starting one when none is live); empty
// text ends the composition and leaves no text.
class CompositionEditSession final : public EditSessionBase {
 public:
  CompositionEditSession(TavioTextService* service, ITfContext* context,
                         std::u16string text);
  STDMETHODIMP DoEditSession(TfEditCookie ec) override;

 private:
  std::u16string text_;
};

// Commits `text`: replaces and ends the live composition, or inserts at the
// selection.
class CommitEditSession final : public EditSessionBase {
 public:
  CommitEditSession(TavioTextService* service, ITfContext* context,
                    std::u16string text);
  STDMETHODIMP DoEditSession(TfEditCookie ec) override;

 private:
  std::u16string text_;
};

// Finds the composition on screen and shows the candidate window below it.
class CandidateWindowEditSession final : public EditSessionBase {
 public:
  CandidateWindowEditSession(TavioTextService* service, ITfContext* context,
                             std::vector<std::u16string> candidates,
                             int selectedIndex, int pageIndex, int pageCount);
  STDMETHODIMP DoEditSession(TfEditCookie ec) override;

 private:
  std::vector<std::u16string> candidates_;
  int selectedIndex_;
  int pageIndex_;
  int pageCount_;
};

// The caret fallback for the candidate window: the focus window's caret in
// screen coordinates, else 24 right of and 72 below the foreground window's
// top-left corner, else (0, 0).
[[nodiscard]] POINT CaretFallbackPoint();

// Edit session flags (TF_ES_*), as the requests use them.
inline constexpr DWORD kSyncReadWrite = TF_ES_SYNC | TF_ES_READWRITE;
inline constexpr DWORD kAsyncReadWrite = TF_ES_ASYNC | TF_ES_READWRITE;
inline constexpr DWORD kSyncRead = TF_ES_SYNC | TF_ES_READ;
inline constexpr DWORD kAsyncRead = TF_ES_ASYNC | TF_ES_READ;

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_EDIT_SESSIONS_WIN_H_
