// Portable model of the candidate window: display items built from candidate
// strings, the page indicator text, every drawing length scaled to a DPI, and
// the placement of the window next to an anchor inside a work area.
//
// Texts are UTF-16 (the candidates as the text service shows them); lengths
// are pixels of the window's DPI unless a name ends in 96 (then they are given
// at 96 dots per inch). Nothing here touches Windows.
#ifndef TAVIOIME_TEXT_SERVICE_CANDIDATE_WINDOW_CANDIDATE_LAYOUT_H_
#define TAVIOIME_TEXT_SERVICE_CANDIDATE_WINDOW_CANDIDATE_LAYOUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TavioIME {

// One row's content, built from one candidate string.
struct CandidateDisplayItem {
  std::u16string text;  // the candidate as received
  bool hasAnnotation = false;
  std::u16string annotation;  // short label drawn at the right of the row
  std::u16string body;        // what the row shows as the candidate

  bool operator==(const CandidateDisplayItem&) const = default;
};

// The annotation shown for a bracketed label ("人名" → "名", "Emoji" →
// "Emoji"); empty for a label the window does not know.
[[nodiscard]] std::u16string AnnotationForLabel(std::u16string_view label);

// Splits a leading "[label] " off `candidate`. A candidate without a known
// label keeps its whole text as body; an unknown label is dropped from the
// body but shows no annotation.
[[nodiscard]] CandidateDisplayItem MakeDisplayItem(
    std::u16string_view candidate);

// Display items of the non-empty candidates, in order. All of them are kept;
// the window draws the first kMaxRows.
[[nodiscard]] std::vector<CandidateDisplayItem> MakeDisplayItems(
    const std::vector<std::u16string>& candidates);

// The three texts the page band is built from.
inline constexpr std::u16string_view kPageTextPrefix = u"◀  ";
inline constexpr std::u16string_view kPageTextSeparator = u" / ";
inline constexpr std::u16string_view kPageTextSuffix = u"  ▶";

// "◀  " + (pageIndex + 1) + " / " + pageCount + "  ▶". A page count below 1
// reads as 1 and the page index is kept inside the pages, so the band never
// shows "1 / 0" or a page past the last.
[[nodiscard]] std::u16string PageText(int pageIndex, int pageCount);

// Rounded a * b / c like the Windows MulDiv (halves away from zero); -1 when
// c is 0 or the result does not fit in an int.
[[nodiscard]] int MulDivRounded(int a, int b, int c);

// A length given at 96 DPI in pixels of `dpi` (a dpi of 0 or less counts as
// 96).
[[nodiscard]] int ScaleLength(int length96, int dpi);

inline constexpr int kDefaultDpi = 96;
inline constexpr int kMaxRows = 5;

// Drawing lengths at 96 DPI.
inline constexpr int kWindowWidth96 = 380;
inline constexpr int kWindowHeight96 = 280;
inline constexpr int kInitialHeight96 = 100;  // before the first Show
inline constexpr int kRowTop96 = 12;
inline constexpr int kRowHeight96 = 46;
inline constexpr int kNumberLeft96 = 14;
inline constexpr int kNumberRight96 = 40;
inline constexpr int kAnnotationWidth96 = 64;
inline constexpr int kSideMargin96 = 14;
inline constexpr int kBodyGap96 = 12;
inline constexpr int kGridFromRight96 = 84;
inline constexpr int kPageBandTop96 = 242;
inline constexpr int kPageBandHeight96 = 38;
inline constexpr int kGdiFontPoints = 15;     // -MulDiv(15, dpi, 72)
inline constexpr int kColourFontSize96 = 20;  // DIPs at 96 DPI
inline constexpr int kAnchorOffsetX96 = 18;
inline constexpr int kAnchorOffsetY96 = 14;
inline constexpr int kFlipGap96 = 10;

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBodyColour{0, 0, 0};
inline constexpr Rgb kSelectedBackground{230, 240, 255};
inline constexpr Rgb kNumberColour{92, 92, 92};
inline constexpr Rgb kAnnotationColour{100, 100, 255};
inline constexpr Rgb kGridColour{232, 232, 232};
inline constexpr Rgb kBorderColour{180, 180, 180};
inline constexpr Rgb kPageBandBackground{250, 250, 250};
inline constexpr Rgb kPageBandText{100, 100, 100};

// Half-open rectangle [left, right) × [top, bottom), in pixels.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  [[nodiscard]] int width() const { return right - left; }
  [[nodiscard]] int height() const { return bottom - top; }
  [[nodiscard]] bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const PixelRect&) const = default;
};

struct PixelPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PixelPoint&) const = default;
};

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// Every rectangle the window draws, for one DPI and client width. Each
// 96-DPI constant is scaled on its own, then combined.
class CandidateLayout {
 public:
  explicit CandidateLayout(int dpi);

  [[nodiscard]] int dpi() const { return dpi_; }
  // Window (and client) size of a shown window.
  [[nodiscard]] PixelSize windowSize() const;
  // Size the window is created at, before the first Show.
  [[nodiscard]] PixelSize initialSize() const;

  // Row `row` (0-based, below kMaxRows), full client width.
  [[nodiscard]] PixelRect rowRect(int row) const;
  [[nodiscard]] PixelRect numberRect(int row) const;
  [[nodiscard]] PixelRect bodyRect(int row) const;
  [[nodiscard]] PixelRect annotationRect(int row) const;
  // y of horizontal grid line k (1 … kMaxRows − 1), drawn across the client.
  [[nodiscard]] int gridLineY(int k) const;
  // The vertical grid line: x and its span [top, bottom).
  [[nodiscard]] int gridColumnX() const;
  [[nodiscard]] int gridColumnTop() const;
  [[nodiscard]] int gridColumnBottom() const;
  [[nodiscard]] PixelRect pageBandRect() const;
  // Height of the GDI font (negative: character height) for LOGFONT.
  [[nodiscard]] int gdiFontHeight() const;
  // Em size of the colour-text font in DIPs of a 96-DPI render target.
  [[nodiscard]] float colourFontSize() const;

 private:
  [[nodiscard]] int S(int length96) const {
    return ScaleLength(length96, dpi_);
  }
  int dpi_;
};

// Where a window of `size` goes for `anchor` (the composition's lower-left
// corner, screen pixels) inside `workArea`: offset right and below, flipped
// to the left or above when it would cross the work area's right or bottom
// edge (keeping a gap from the anchor), then clamped into the work area.
// Offsets and gap are scaled to `dpi`. Returns the window's top-left corner.
[[nodiscard]] PixelPoint PlaceWindow(PixelPoint anchor, PixelSize size,
                                     PixelRect workArea, int dpi);

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_CANDIDATE_WINDOW_CANDIDATE_LAYOUT_H_
