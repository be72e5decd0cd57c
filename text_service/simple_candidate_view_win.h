#ifndef TAVIOIME_TEXT_SERVICE_SIMPLE_CANDIDATE_VIEW_WIN_H_
#define TAVIOIME_TEXT_SERVICE_SIMPLE_CANDIDATE_VIEW_WIN_H_

// A plain candidate list (GDI, one row per candidate with its number, the
// label as a grey annotation, and the page indicator), used while the build
// has no candidate window of its own.

#include "text_service/candidate_view_win.h"

namespace TavioIME {

inline constexpr wchar_t kSimpleCandidateListClass[] =
    L"TavioIME_SimpleCandidateList";

class SimpleCandidateView final : public CandidateView {
 public:
  SimpleCandidateView() = default;
  ~SimpleCandidateView() override;
  SimpleCandidateView(const SimpleCandidateView&) = delete;
  SimpleCandidateView& operator=(const SimpleCandidateView&) = delete;

  bool RegisterAndCreate(HINSTANCE instance) override;
  void Show(POINT anchor, const std::vector<std::u16string>& candidates,
            int selectedIndex, int pageIndex, int pageCount) override;
  void SetSelection(int index) override;
  void Hide() override;
  void Destroy() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam);
  void Paint();
  SIZE Measure();

  HINSTANCE instance_ = nullptr;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  std::vector<std::u16string> candidates_;
  int selectedIndex_ = 0;
  int pageIndex_ = 0;
  int pageCount_ = 1;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_SIMPLE_CANDIDATE_VIEW_WIN_H_
