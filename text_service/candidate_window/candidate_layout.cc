/*
 * Turns candidate strings into rows of text, formats the page indicator, and computes the pixel
 * geometry and screen position of the candidate window. A row's text passes from MakeDisplayItems
 * through MakeDisplayItem to AnnotationForLabel. CandidateLayout holds nothing but a DPI: its
 * lengths go through ScaleLength to MulDivRounded and are combined only after rounding.
 * PlaceWindow scales its own offsets, so its size argument has to come from a layout of the same
 * DPI.
 */
#include "text_service/candidate_window/candidate_layout.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace TavioIME {
namespace {

struct LabelEntry {
  std::u16string_view label;
  std::u16string_view annotation;
};

// Labels are matched exactly. An entry needs a non-empty annotation, because MakeDisplayItem reads
// an empty one as an unknown label.
constexpr LabelEntry kLabels[] = {
    {u"訳", u"訳"},       {u"翻訳", u"訳"}, {u"名", u"名"},
    {u"人", u"名"},       {u"人名", u"名"}, {u"地", u"名"},
    {u"地名", u"名"},     {u"駅", u"名"},   {u"駅名", u"名"},
    {u"Emoji", u"Emoji"}, {u"顏", u"顏"},   {u"記号", u"記号"},
};

std::u16string Decimal(int value) {
  std::u16string digits;
  // Widened so that INT_MIN's magnitude fits.
  int64_t v = value;
  const bool negative = v < 0;
  if (negative) v = -v;
  // The body runs once even for 0, which therefore gives "0" and not an empty string.
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v != 0);
  if (negative) digits.insert(digits.begin(), u'-');
  return digits;
}

}  // namespace

std::u16string AnnotationForLabel(std::u16string_view label) {
  for (const LabelEntry& entry : kLabels) {
    if (entry.label == label) return std::u16string(entry.annotation);
  }
  return {};
}

CandidateDisplayItem MakeDisplayItem(std::u16string_view candidate) {
  CandidateDisplayItem item;
  item.text = std::u16string(candidate);
  item.body = item.text;
  // Three characters are the least that can be split: "[]" stays whole, while "[] abc" goes on as
  // an empty, unknown label.
  if (candidate.size() <= 2 || candidate.front() != u'[') return item;
  const size_t close = candidate.find(u']', 1);
  if (close == std::u16string_view::npos) return item;
  item.annotation = AnnotationForLabel(candidate.substr(1, close - 1));
  item.hasAnnotation = !item.annotation.empty();
  // Only U+0020 is skipped, so an ideographic space stays in the body. With nothing after the
  // label, start equals the size and substr gives an empty body.
  size_t start = close + 1;
  while (start < candidate.size() && candidate[start] == u' ') ++start;
  item.body = std::u16string(candidate.substr(start));
  return item;
}

std::vector<CandidateDisplayItem> MakeDisplayItems(
    const std::vector<std::u16string>& candidates) {
  std::vector<CandidateDisplayItem> items;
  items.reserve(candidates.size());
  for (const std::u16string& candidate : candidates) {
    // Indices into the result count only the non-empty candidates.
    if (!candidate.empty()) items.push_back(MakeDisplayItem(candidate));
  }
  return items;
}

std::u16string PageText(int pageIndex, int pageCount) {
  // The count is raised to 1 first, since std::clamp needs an upper bound that is not below 0.
  const int count = std::max(pageCount, 1);
  const int index = std::clamp(pageIndex, 0, count - 1);
  std::u16string text(kPageTextPrefix);
  text += Decimal(index + 1);
  text += kPageTextSeparator;
  text += Decimal(count);
  text += kPageTextSuffix;
  return text;
}

int MulDivRounded(int a, int b, int c) {
  if (c == 0) return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  // Rounding works on magnitudes, so adding half the divisor moves halves away from zero for both
  // signs: 5 * 3 / -2 gives (15 + 1) / 2 = 8, then -8.
  int64_t magnitude = product < 0 ? -product : product;
  int64_t divisor = c < 0 ? -static_cast<int64_t>(c) : c;
  int64_t result = (magnitude + divisor / 2) / divisor;
  if ((product < 0) != (c < 0)) result = -result;
  if (result > std::numeric_limits<int>::max() ||
      result < std::numeric_limits<int>::min()) {
    return -1;
  }
  return static_cast<int>(result);
}

int ScaleLength(int length96, int dpi) {
  return MulDivRounded(length96, dpi > 0 ? dpi : kDefaultDpi, kDefaultDpi);
}

// Normalised here as well as in ScaleLength, because the two font sizes use dpi_ directly.
CandidateLayout::CandidateLayout(int dpi) : dpi_(dpi > 0 ? dpi : kDefaultDpi) {}

PixelSize CandidateLayout::windowSize() const {
  return {S(kWindowWidth96), S(kWindowHeight96)};
}

PixelSize CandidateLayout::initialSize() const {
  return {S(kWindowWidth96), S(kInitialHeight96)};
}

// Each constant is scaled on its own, so where halves round up the rows
// add up past the page band (at 120 DPI five rows of 58 from 15 end at
// 305, the band starts at 303): the last row stops at the band, and the
// band at the window's bottom edge, so nothing is drawn over another part.
PixelRect CandidateLayout::rowRect(int row) const {
  const int top = S(kRowTop96) + S(kRowHeight96) * row;
  return {0, top, S(kWindowWidth96),
          std::min(top + S(kRowHeight96), S(kPageBandTop96))};
}

PixelRect CandidateLayout::numberRect(int row) const {
  const PixelRect r = rowRect(row);
  return {S(kNumberLeft96), r.top, S(kNumberRight96), r.bottom};
}

PixelRect CandidateLayout::bodyRect(int row) const {
  const PixelRect r = rowRect(row);
  // At 96 DPI the body runs from 14 + 40 = 54 to 380 - 64 - 14 - 12 = 290.
  return {S(kNumberLeft96) + S(kNumberRight96), r.top,
          S(kWindowWidth96) - S(kAnnotationWidth96) - S(kSideMargin96) -
              S(kBodyGap96),
          r.bottom};
}

PixelRect CandidateLayout::annotationRect(int row) const {
  const PixelRect r = rowRect(row);
  return {S(kWindowWidth96) - S(kAnnotationWidth96) - S(kSideMargin96), r.top,
          S(kWindowWidth96) - S(kSideMargin96), r.bottom};
}

int CandidateLayout::gridLineY(int k) const {
  return S(kRowTop96) + S(kRowHeight96) * k;
}

int CandidateLayout::gridColumnX() const {
  return S(kWindowWidth96) - S(kGridFromRight96);
}

int CandidateLayout::gridColumnTop() const { return S(kRowTop96); }

int CandidateLayout::gridColumnBottom() const {
  return rowRect(kMaxRows - 1).bottom;
}

PixelRect CandidateLayout::pageBandRect() const {
  const int top = S(kPageBandTop96);
  return {0, top, S(kWindowWidth96),
          std::min(top + S(kPageBandHeight96), S(kWindowHeight96))};
}

int CandidateLayout::gdiFontHeight() const {
  // A point is 1/72 inch, so 15 points at 96 DPI give -20.
  return -MulDivRounded(kGdiFontPoints, dpi_, 72);
}

float CandidateLayout::colourFontSize() const {
  return static_cast<float>(kColourFontSize96) * static_cast<float>(dpi_) /
         static_cast<float>(kDefaultDpi);
}

PixelPoint PlaceWindow(PixelPoint anchor, PixelSize size, PixelRect workArea,
                       int dpi) {
  const int offsetX = ScaleLength(kAnchorOffsetX96, dpi);
  const int offsetY = ScaleLength(kAnchorOffsetY96, dpi);
  const int gap = ScaleLength(kFlipGap96, dpi);
  // 64-bit sums: anchors come from applications and may be anywhere.
  const int64_t ax = anchor.x;
  const int64_t ay = anchor.y;
  int64_t x = ax + offsetX;
  int64_t y = ay + offsetY;
  // Touching the edge still fits: with a right edge of 1280 and width 380, anchor 882 opens at
  // 900, but 883 flips to 883 - 380 - 10 = 493.
  if (workArea.right < ax + size.width + offsetX) x = ax - size.width - gap;
  if (workArea.bottom < ay + size.height + offsetY) y = ay - size.height - gap;
  // Runs after the flip, which can itself leave the work area. If the window fits, right - width
  // is not below left, so one branch is enough.
  if (x > static_cast<int64_t>(workArea.right) - size.width) {
    x = static_cast<int64_t>(workArea.right) - size.width;
  } else if (x < workArea.left) {
    x = workArea.left;
  }
  if (y > static_cast<int64_t>(workArea.bottom) - size.height) {
    y = static_cast<int64_t>(workArea.bottom) - size.height;
  } else if (y < workArea.top) {
    y = workArea.top;
  }
  return {static_cast<int>(x), static_cast<int>(y)};
}

}  // namespace TavioIME
