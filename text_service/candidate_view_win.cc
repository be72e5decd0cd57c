/*
 * Chooses at compile time which candidate window the text service gets: with
 * TAVIO_HAVE_CANDIDATE_WINDOW defined, an adapter that passes every CandidateView call unchanged
 * to the popup, otherwise SimpleCandidateView.
 */
#include "text_service/candidate_view_win.h"

#if defined(TAVIO_HAVE_CANDIDATE_WINDOW)
#include "text_service/candidate_window/candidate_window_win.h"
#else
#include "text_service/simple_candidate_view_win.h"
#endif

namespace TavioIME {
namespace {

#if defined(TAVIO_HAVE_CANDIDATE_WINDOW)
// The real popup behind the view interface.
class CandidateWindowView final : public CandidateView {
 public:
  bool RegisterAndCreate(HINSTANCE instance) override {
    return window_.RegisterAndCreate(instance);
  }
  void Show(POINT anchor, const std::vector<std::u16string>& candidates,
            int selectedIndex, int pageIndex, int pageCount) override {
    window_.Show(anchor, candidates, selectedIndex, pageIndex, pageCount);
  }
  void SetSelection(int index) override { window_.SetSelection(index); }
  void Hide() override { window_.Hide(); }
  void Destroy() override { window_.Destroy(); }

 private:
  // Held by value, so it is destructed with this view; Destroy() only forwards to it and leaves
  // the object in place.
  CandidateWindow window_;
};
#endif

}  // namespace

// Each call makes a separate view owned by the caller, who must still call RegisterAndCreate, as
// nothing here does.
std::unique_ptr<CandidateView> MakeDefaultCandidateView() {
#if defined(TAVIO_HAVE_CANDIDATE_WINDOW)
  return std::make_unique<CandidateWindowView>();
#else
  return std::make_unique<SimpleCandidateView>();
#endif
}

}  // namespace TavioIME
