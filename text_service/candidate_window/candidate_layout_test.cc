/*
 * Checks the portable candidate window model: label splitting, page text, rounding, layout
 * rectangles and window placement. Most tests run a table of literal inputs and results through
 * one function, with a trace naming the failing case. Two others sweep DPIs or anchors and check
 * relations, such as rows that meet or a window that stays inside its work area, which hold
 * between the tabled values too. Expected numbers are written out, not computed from the layout
 * constants, so changing a constant means updating the tables.
 */
#include "text_service/candidate_window/candidate_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TavioIME {
namespace {

struct ItemCase {
  std::u16string candidate;
  std::u16string body;
  std::u16string annotation;  // empty: no annotation
};

TEST(CandidateDisplayItemTest, SplitsKnownAndUnknownLabels) {
  // Fields are the input, the body and the annotation, in that order. The item's text is always
  // expected to equal the input, so it has no field.
  const ItemCase cases[] = {
      {u"[人名] 山田", u"山田", u"名"},
      {u"[名] 太郎", u"太郎", u"名"},
      {u"[人] 花子", u"花子", u"名"},
      {u"[地名] 横浜", u"横浜", u"名"},
      {u"[地] 京都", u"京都", u"名"},
      {u"[駅名] 新宿", u"新宿", u"名"},
      {u"[駅] 渋谷", u"渋谷", u"名"},
      {u"[訳] apple", u"apple", u"訳"},
      {u"[翻訳] pear", u"pear", u"訳"},
      {u"[Emoji] 😀", u"😀", u"Emoji"},
      {u"[顏] (^_^)", u"(^_^)", u"顏"},
      {u"[記号] ★", u"★", u"記号"},
      // An unknown label is dropped from the row but shows no annotation.
      {u"[xyz] abc", u"abc", u""},
      {u"[] abc", u"abc", u""},
      // A known label with nothing after it leaves the row body empty.
      {u"[人名]", u"", u"名"},
      {u"[人名]   ", u"", u"名"},
      // Only spaces are skipped, and only leading ones.
      {u"[訳]\u3000x", u"\u3000x", u"訳"},
      {u"[訳]  a b ", u"a b ", u"訳"},
      // Not a label: too short, no closing bracket, not at the start.
      {u"[]", u"[]", u""},
      {u"[a", u"[a", u""},
      {u"[人名 山田", u"[人名 山田", u""},
      {u"山田 [人名]", u"山田 [人名]", u""},
      {u"漢字", u"漢字", u""},
      // The first closing bracket ends the label.
      {u"[訳]] x", u"] x", u"訳"},
      // Case matters: "emoji" is not a known label.
      {u"[emoji] 😀", u"😀", u""},
  };
  for (const ItemCase& c : cases) {
    const CandidateDisplayItem item = MakeDisplayItem(c.candidate);
    // Each UTF-16 unit is narrowed to one char, so only the ASCII parts of a candidate are
    // readable in the trace. The comparisons use the full strings.
    SCOPED_TRACE(std::string(c.candidate.begin(), c.candidate.end()));
    EXPECT_EQ(item.text, c.candidate);
    EXPECT_EQ(item.body, c.body);
    EXPECT_EQ(item.annotation, c.annotation);
    // The window tests only this flag before drawing an annotation, so flag and text have to
    // agree.
    EXPECT_EQ(item.hasAnnotation, !c.annotation.empty());
  }
}

TEST(CandidateDisplayItemTest, ItemsSkipEmptyCandidatesAndKeepOrder) {
  const std::vector<std::u16string> candidates = {u"", u"漢字", u"",
                                                  u"[訳] kanji", u"感じ"};
  const std::vector<CandidateDisplayItem> items = MakeDisplayItems(candidates);
  // An ASSERT, because the lines below index three items and would read past the end of a shorter
  // vector.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].body, u"漢字");
  EXPECT_EQ(items[1].body, u"kanji");
  EXPECT_TRUE(items[1].hasAnnotation);
  EXPECT_EQ(items[2].body, u"感じ");
  EXPECT_TRUE(MakeDisplayItems({}).empty());
  EXPECT_TRUE(MakeDisplayItems({u"", u""}).empty());
}

TEST(CandidatePageTextTest, BuildsTheBandFromItsThreeParts) {
  struct Case {
    int pageIndex;
    int pageCount;
    std::u16string text;
  };
  // The index is 0-based and the text 1-based. Index 5 of 2 pages is clamped to 1 and reads "2 /
  // 2"; a count of -4 becomes 1, which forces the index to 0.
  const Case cases[] = {
      {0, 1, u"◀  1 / 1  ▶"},
      {1, 3, u"◀  2 / 3  ▶"},
      {9, 12, u"◀  10 / 12  ▶"},
      // Out-of-range values never show an impossible page.
      {0, 0, u"◀  1 / 1  ▶"},
      {-1, 2, u"◀  1 / 2  ▶"},
      {5, 2, u"◀  2 / 2  ▶"},
      {3, -4, u"◀  1 / 1  ▶"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pageIndex);
    SCOPED_TRACE(c.pageCount);
    EXPECT_EQ(PageText(c.pageIndex, c.pageCount), c.text);
  }
  // Pins the three constants themselves, so a caller that joins them by hand gets the same band as
  // PageText.
  EXPECT_EQ(std::u16string(kPageTextPrefix) + u"1" +
                std::u16string(kPageTextSeparator) + u"1" +
                std::u16string(kPageTextSuffix),
            u"◀  1 / 1  ▶");
}

TEST(CandidateScaleTest, RoundsLikeMulDiv) {
  struct Case {
    int a, b, c, result;
  };
  // 14 * 120 / 96 is 17.5 and rounds to 18, while 1 * 120 / 96 is 1.25 and rounds to 1. The last
  // two cases give -1 as the error value, for a zero divisor and for a result beyond int.
  const Case cases[] = {
      {380, 144, 96, 570}, {280, 144, 96, 420},    {1, 144, 96, 2},
      {1, 120, 96, 1},     {14, 120, 96, 18},      {-15, 144, 72, -30},
      {15, 144, 72, 30},   {-1, 144, 96, -2},      {5, 3, -2, -8},
      {7, 1, 0, -1},       {2147483647, 2, 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDivRounded(c.a, c.b, c.c), c.result)
        << c.a << " * " << c.b << " / " << c.c;
  }
  EXPECT_EQ(ScaleLength(380, 0), 380);
  EXPECT_EQ(ScaleLength(380, -7), 380);
  EXPECT_EQ(ScaleLength(46, 192), 92);
}

// Rows 0 and 4 are the first and the last, where clipping at the page band shows; the three
// columns are sampled on row 2. Cases are initialised by position, so the field order must match
// the tables.
struct LayoutCase {
  int dpi;
  PixelSize window;
  PixelSize initial;
  PixelRect row0, row4, number2, body2, annotation2, band;
  int grid1, grid4, gridX, gridBottom, fontHeight;
};

TEST(CandidateLayoutTest, ScalesEachConstantOnItsOwn) {
  // Row 2 starts at 12 + 2 * 46 = 104 at 96 DPI and at 18 + 2 * 69 = 156 at 144 DPI.
  const LayoutCase cases[] = {
      {96,
       {380, 280},
       {380, 100},
       {0, 12, 380, 58},
       {0, 196, 380, 242},
       {14, 104, 40, 150},
       {54, 104, 290, 150},
       {302, 104, 366, 150},
       {0, 242, 380, 280},
       58,
       196,
       296,
       242,
       -20},
      {144,
       {570, 420},
       {570, 150},
       {0, 18, 570, 87},
       {0, 294, 570, 363},
       {21, 156, 60, 225},
       {81, 156, 435, 225},
       {453, 156, 549, 225},
       {0, 363, 570, 420},
       87,
       294,
       444,
       363,
       -30},
      // 120 DPI: halves round up constant by constant (14 → 18, 12 → 15),
      // so sums differ from scaling the sum; the rows would end at 305,
      // inside the band, and the band at 351, below the window.
      {120,
       {475, 350},
       {475, 125},
       {0, 15, 475, 73},
       {0, 247, 475, 303},
       {18, 131, 50, 189},
       {68, 131, 362, 189},
       {377, 131, 457, 189},
       {0, 303, 475, 350},
       73,
       247,
       370,
       303,
       -25},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.dpi);
    const CandidateLayout layout(c.dpi);
    EXPECT_EQ(layout.windowSize(), c.window);
    EXPECT_EQ(layout.initialSize(), c.initial);
    EXPECT_EQ(layout.rowRect(0), c.row0);
    EXPECT_EQ(layout.rowRect(4), c.row4);
    EXPECT_EQ(layout.numberRect(2), c.number2);
    EXPECT_EQ(layout.bodyRect(2), c.body2);
    EXPECT_EQ(layout.annotationRect(2), c.annotation2);
    EXPECT_EQ(layout.pageBandRect(), c.band);
    EXPECT_EQ(layout.gridLineY(1), c.grid1);
    EXPECT_EQ(layout.gridLineY(4), c.grid4);
    EXPECT_EQ(layout.gridColumnX(), c.gridX);
    // Tied to the first row instead of a tabled number, so the vertical line starts where the list
    // does.
    EXPECT_EQ(layout.gridColumnTop(), layout.rowRect(0).top);
    EXPECT_EQ(layout.gridColumnBottom(), c.gridBottom);
    EXPECT_EQ(layout.gdiFontHeight(), c.fontHeight);
    // This size is not rounded to whole pixels, unlike the GDI height, hence the floating-point
    // comparison.
    EXPECT_FLOAT_EQ(layout.colourFontSize(), 20.0f * c.dpi / 96.0f);
  }
}

TEST(CandidateLayoutTest, RowsTileTheListAndColumnsDoNotOverlap) {
  for (int dpi : {96, 120, 144, 168, 192, 240}) {
    SCOPED_TRACE(dpi);
    const CandidateLayout layout(dpi);
    // Stops one short of kMaxRows, because the body also asks for row + 1.
    for (int row = 0; row + 1 < kMaxRows; ++row) {
      EXPECT_EQ(layout.rowRect(row).bottom, layout.rowRect(row + 1).top);
    }
    for (int row = 0; row < kMaxRows; ++row) {
      // Strict comparisons require a real gap between columns: at 96 DPI the edges are 40 < 54,
      // 290 < 296 < 302 and 366 < 380.
      EXPECT_LT(layout.numberRect(row).right, layout.bodyRect(row).left);
      EXPECT_LT(layout.bodyRect(row).right, layout.gridColumnX());
      EXPECT_LT(layout.gridColumnX(), layout.annotationRect(row).left);
      EXPECT_LT(layout.annotationRect(row).right, layout.windowSize().width);
    }
  }
  // Where every constant scales exactly, the band starts below the last row
  // and ends at the window's bottom edge; where rounding adds up, no part
  // reaches into the next or out of the window.
  for (int dpi : {96, 144, 192}) {
    const CandidateLayout layout(dpi);
    // At 96 DPI the rows end at 12 + 5 * 46 = 242, exactly where the band starts, and 242 + 38 =
    // 280 is the window height.
    EXPECT_EQ(layout.rowRect(kMaxRows - 1).bottom, layout.pageBandRect().top);
    EXPECT_EQ(layout.pageBandRect().bottom, layout.windowSize().height);
  }
  for (int dpi = 72; dpi <= 480; ++dpi) {
    SCOPED_TRACE(dpi);
    const CandidateLayout layout(dpi);
    // Equality cannot be demanded at every DPI, since rounding may also leave a gap: at 97 the
    // rows end at 12 + 5 * 46 = 242 and the band starts at 245.
    EXPECT_LE(layout.rowRect(kMaxRows - 1).bottom, layout.pageBandRect().top);
    EXPECT_LE(layout.gridColumnBottom(), layout.pageBandRect().top);
    EXPECT_LE(layout.pageBandRect().bottom, layout.windowSize().height);
  }
  // A dpi of 0 (nothing known yet) draws at 96.
  EXPECT_EQ(CandidateLayout(0).windowSize(), (PixelSize{380, 280}));
}

// The anchor and the expected point are in screen pixels; expected is the window's top-left
// corner. The size is given directly, so a case does not depend on CandidateLayout.
struct PlaceCase {
  const char* name;
  PixelPoint anchor;
  PixelSize size;
  PixelRect work;
  int dpi;
  PixelPoint expected;
};

TEST(CandidatePlacementTest, OffsetsFlipsAndClamps) {
  const PixelRect screen{0, 0, 1280, 800};
  const PixelRect taskbar{0, 0, 1280, 760};
  // Starts at x 1280 and y -200, so code that took the work area's origin for 0, 0 would fail on
  // it.
  const PixelRect second{1280, -200, 2560, 880};
  // Cases come in pairs around each edge: a bottom of 506 + 280 + 14 = 800 still fits, while 507
  // makes 801 and opens above at 507 - 280 - 10 = 217. At 144 DPI the offsets become 27 and 21 and
  // the gap 15, so 1000 flips to 1000 - 570 - 15 = 415. An anchor at 5000 flips to 4610 and is
  // then clamped to 1280 - 380 = 900.
  const PlaceCase cases[] = {
      {"below right", {100, 100}, {380, 280}, screen, 96, {118, 114}},
      {"fits exactly on the right",
       {882, 100},
       {380, 280},
       screen,
       96,
       {900, 114}},
      {"one past the right flips left",
       {883, 100},
       {380, 280},
       screen,
       96,
       {493, 114}},
      {"near the bottom opens above",
       {100, 507},
       {380, 280},
       screen,
       96,
       {118, 217}},
      {"fits exactly at the bottom",
       {100, 506},
       {380, 280},
       screen,
       96,
       {118, 520}},
      {"bottom right corner", {1200, 780}, {380, 280}, screen, 96, {810, 490}},
      {"work area above a taskbar",
       {100, 700},
       {380, 280},
       taskbar,
       96,
       {118, 410}},
      {"flipped left past the left edge clamps",
       {300, 100},
       {380, 280},
       {0, 0, 600, 800},
       96,
       {0, 114}},
      {"flipped above past the top clamps",
       {100, 200},
       {380, 280},
       {0, 0, 1280, 400},
       96,
       {118, 0}},
      {"anchor left of the work area",
       {-500, 100},
       {380, 280},
       screen,
       96,
       {0, 114}},
      {"anchor above the work area",
       {100, -900},
       {380, 280},
       screen,
       96,
       {118, 0}},
      {"anchor far right of the work area",
       {5000, 100},
       {380, 280},
       screen,
       96,
       {900, 114}},
      {"second monitor with negative top",
       {2400, -150},
       {380, 280},
       second,
       96,
       {2010, -136}},
      {"offsets scale at 144 DPI",
       {100, 100},
       {570, 420},
       screen,
       144,
       {127, 121}},
      {"gap scales at 144 DPI",
       {1000, 600},
       {570, 420},
       screen,
       144,
       {415, 165}},
      {"window larger than the work area keeps its top-left corner in",
       {10, 10},
       {380, 280},
       {0, 0, 300, 200},
       96,
       {0, 0}},
      {"extreme anchor does not overflow",
       {2147483600, 2147483600},
       {380, 280},
       screen,
       96,
       {900, 520}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlaceWindow(c.anchor, c.size, c.work, c.dpi), c.expected);
  }
}

TEST(CandidatePlacementTest, NeverLeavesAWorkAreaItFits) {
  // 1920 by 1040 pixels, left of the origin, so both window sizes below fit; the checks would not
  // hold for a larger window.
  const PixelRect work{-1920, 40, 0, 1080};
  for (int dpi : {96, 144}) {
    // Size and placement use the same DPI, as they do when the window is shown.
    const PixelSize size = CandidateLayout(dpi).windowSize();
    // The anchors run past all four sides of the work area, so flipping and clamping are both
    // exercised on each axis.
    for (int ax = -2200; ax <= 300; ax += 37) {
      for (int ay = -100; ay <= 1300; ay += 41) {
        const PixelPoint p = PlaceWindow({ax, ay}, size, work, dpi);
        // ASSERT ends the test at the first bad anchor, which the message prints, instead of
        // reporting every later one.
        ASSERT_GE(p.x, work.left) << ax << "," << ay;
        ASSERT_LE(p.x + size.width, work.right) << ax << "," << ay;
        ASSERT_GE(p.y, work.top) << ax << "," << ay;
        ASSERT_LE(p.y + size.height, work.bottom) << ax << "," << ay;
      }
    }
  }
}

}  // namespace
}  // namespace TavioIME
