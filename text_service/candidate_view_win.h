#ifndef TAVIOIME_TEXT_SERVICE_CANDIDATE_VIEW_WIN_H_
#define TAVIOIME_TEXT_SERVICE_CANDIDATE_VIEW_WIN_H_

// What the text service needs of its candidate window, so that the window
// itself can be replaced (the real popup, a fake that records the calls in
// tests, or nothing at all).

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TavioIME {

class CandidateView {
 public:
  virtual ~CandidateView() = default;
  // Registers the window class with `instance` and creates the (hidden)
  // window; false when that failed (the view is then not used).
  [[nodiscard]] virtual bool RegisterAndCreate(HINSTANCE instance) = 0;
  // Shows `candidates` (UTF-16, labels included) with its top-left corner at
  // `anchor` (screen coordinates), highlighting `selectedIndex`, with the
  // page indicator pageIndex + 1 of pageCount.
  virtual void Show(POINT anchor, const std::vector<std::u16string>& candidates,
                    int selectedIndex, int pageIndex, int pageCount) = 0;
  // Moves the highlight; repaints only when the index changed.
  virtual void SetSelection(int index) = 0;
  virtual void Hide() = 0;
  // Destroys the window (the object may be deleted afterwards).
  virtual void Destroy() = 0;
};

using CandidateViewFactory = std::function<std::unique_ptr<CandidateView>()>;

// The candidate window of this build: the real popup when the build has it
// (TAVIO_HAVE_CANDIDATE_WINDOW), else a plain list (SimpleCandidateView).
[[nodiscard]] std::unique_ptr<CandidateView> MakeDefaultCandidateView();

// A view that shows nothing (and creates no window).
class NullCandidateView final : public CandidateView {
 public:
  bool RegisterAndCreate(HINSTANCE) override { return true; }
  void Show(POINT, const std::vector<std::u16string>&, int, int, int) override {
  }
  void SetSelection(int) override {}
  void Hide() override {}
  void Destroy() override {}
};

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_CANDIDATE_VIEW_WIN_H_
