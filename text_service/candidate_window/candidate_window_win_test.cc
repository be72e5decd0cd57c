// The candidate window drawn for real (under Wine on Xvfb in CI): pixels of
// the captured window, placement against the monitor's work area, repaint
// and focus behaviour. The wrapper that runs it sets the prefix's DPI and
// says which in TAVIO_TEST_EXPECT_DPI.
#include "text_service/candidate_window/candidate_window_win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/candidate_window/window_capture_win.h"
#include "text_service/candidate_window/colour_text_renderer_win.h"

namespace TavioIME {
namespace {

// Five entries fill the rows of one page. Rows 1 and 3 carry a label and rows 0, 2 and 4 do not,
// so one page covers rows with and without an annotation.
const std::vector<std::u16string> kKanjiPage = {
    u"漢字", u"[訳] Chinese characters", u"幹事", u"[人名] 山田", u"感じ"};

// Drains the calling thread's queue without blocking. PeekMessageW also hands out WM_PAINT while a
// window has an invalid region, so pending paints have run by the time this returns.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Gives 0 when the variable is unset or does not start with a number; the caller takes 0 as a
// reason to skip.
int ExpectedDpi() {
  const char* value = std::getenv("TAVIO_TEST_EXPECT_DPI");
  return value != nullptr ? std::atoi(value) : 0;
}

// The point (0, 0) lies on the primary monitor. GetMonitorInfoW fails unless cbSize is set first.
RECT WorkArea() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcWork;
}

// A tolerance of 8 per channel, inclusive: against white, a channel of 247 still counts as
// background and 246 is ink. The lambda takes ints so that the differences can go negative instead
// of wrapping.
bool IsBackground(Rgb c, Rgb background) {
  const auto within = [](int a, int b) { return a - b <= 8 && b - a <= 8; };
  return within(c.r, background.r) && within(c.g, background.g) &&
         within(c.b, background.b);
}

// Pixels of `rect` (clipped to the capture) that differ from `background`.
int Ink(const WindowCapture& capture, const PixelRect& rect, Rgb background) {
  // The right and bottom edges are exclusive. A rectangle that is empty, or lies outside the
  // capture, counts 0, so a check for "no ink" passes on a gap of zero width.
  int count = 0;
  for (int y = std::max(rect.top, 0); y < std::min(rect.bottom, capture.height);
       ++y) {
    for (int x = std::max(rect.left, 0);
         x < std::min(rect.right, capture.width); ++x) {
      if (!IsBackground(capture.At(x, y), background)) ++count;
    }
  }
  return count;
}

// Used in failure messages of the exact colour checks, where the bare comparison would not say
// which colour was found.
std::string Describe(Rgb c) {
  return "RGB(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " +
         std::to_string(c.b) + ")";
}

class CandidateWindowTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests may rely on an existing
  // window. The DPI is kept because the expected coordinates come from a CandidateLayout built
  // with it.
  void SetUp() override {
    ASSERT_TRUE(window_.RegisterAndCreate(GetModuleHandleW(nullptr)));
    dpi_ = window_.dpi();
  }
  // Runs after a failed test too, and after tests that have already destroyed the window
  // themselves.
  void TearDown() override { window_.Destroy(); }

  // Shows the page as the first of one and pumps, so that the paint statistics and captures read
  // afterwards belong to this page.
  void ShowPage(const std::vector<std::u16string>& candidates, int selected,
                POINT anchor = {100, 100}) {
    window_.Show(anchor, candidates, selected, 0, 1);
    Pump();
  }

  // Uses EXPECT because the ASSERT macros need a function returning void. After a failed capture
  // the test goes on, which is why several tests assert the captured size before they read pixels.
  WindowCapture Capture() {
    WindowCapture capture;
    EXPECT_TRUE(CaptureWindow(window_.hwnd(), &capture));
    return capture;
  }

  // Window rectangle in screen pixels; it stays all zero when the call fails, for example without
  // a window.
  RECT WindowRect() {
    RECT r{};
    GetWindowRect(window_.hwnd(), &r);
    return r;
  }

  CandidateWindow window_;
  int dpi_ = 96;
};

// Checks the DPI three times: for the system, for the window after creation, and again after Show,
// which could otherwise switch to a different value for the anchor's monitor.
TEST_F(CandidateWindowTest, RunsAtTheDpiOfThePrefix) {
  const int expected = ExpectedDpi();
  if (expected == 0) GTEST_SKIP() << "run through candidate_window_run.sh";
  EXPECT_EQ(static_cast<int>(GetDpiForSystem()), expected);
  EXPECT_EQ(window_.dpi(), expected);
  ShowPage(kKanjiPage, 0);
  EXPECT_EQ(window_.dpi(), expected);
}

TEST_F(CandidateWindowTest, CreatesAHiddenNonActivatingTopmostPopup) {
  HWND hwnd = window_.hwnd();
  ASSERT_NE(hwnd, nullptr);
  wchar_t className[64] = {};
  GetClassNameW(hwnd, className, 64);
  EXPECT_STREQ(className, L"TavioIME_CandidateWindow");
  // The styles are tested as single bits, so further bits may be set without failing the test.
  const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  EXPECT_TRUE(exStyle & WS_EX_NOACTIVATE);
  EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  // WS_CAPTION is the combination of WS_BORDER and WS_DLGFRAME, so a plain border is rejected as
  // well. A frame would make the client area smaller than the window and shift the drawing against
  // the layout.
  EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_CHILD));
  // With CS_HREDRAW and CS_VREDRAW a change of size invalidates the whole client area, not just
  // the newly exposed strip.
  const ULONG_PTR classStyle = GetClassLongPtrW(hwnd, GCL_STYLE);
  EXPECT_EQ(classStyle & (CS_DROPSHADOW | CS_HREDRAW | CS_VREDRAW),
            static_cast<ULONG_PTR>(CS_DROPSHADOW | CS_HREDRAW | CS_VREDRAW));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_FALSE(window_.visible());
  wchar_t title[8] = {L'x'};
  EXPECT_EQ(GetWindowTextW(hwnd, title, 8), 0);
  const RECT r = WindowRect();
  // Before the first Show the window has the layout's initial size, which is a separate value from
  // windowSize().
  const PixelSize initial = CandidateLayout(dpi_).initialSize();
  EXPECT_EQ(r.right - r.left, initial.width);
  EXPECT_EQ(r.bottom - r.top, initial.height);
  // Creating again replaces the window instead of leaking it.
  ASSERT_TRUE(window_.RegisterAndCreate(GetModuleHandleW(nullptr)));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(IsWindow(window_.hwnd()));
  // A second window of the same class registers nothing new but still works.
  CandidateWindow second;
  EXPECT_TRUE(second.RegisterAndCreate(GetModuleHandleW(nullptr)));
  EXPECT_NE(second.hwnd(), nullptr);
  // Destroyed while the fixture's window still exists. Windows refuses to unregister a class that
  // has open windows, so the class stays available to window_.
  second.Destroy();
}

// Checks the size twice: against fixed numbers for the two common DPIs and against the layout for
// whatever DPI is in use. At 144 the factor is 1.5, so 380 by 280 becomes 570 by 420.
TEST_F(CandidateWindowTest, ShownWindowHasItsScaledSize) {
  ShowPage(kKanjiPage, 0);
  EXPECT_TRUE(window_.visible());
  EXPECT_TRUE(IsWindowVisible(window_.hwnd()));
  const RECT r = WindowRect();
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  if (dpi_ == 144) {
    EXPECT_EQ(width, 570);
    EXPECT_EQ(height, 420);
  } else if (dpi_ == 96) {
    EXPECT_EQ(width, 380);
    EXPECT_EQ(height, 280);
  }
  EXPECT_EQ((PixelSize{width, height}), CandidateLayout(dpi_).windowSize());
  // The client area equals the window, so there is no frame and a layout coordinate is also a
  // coordinate in the capture.
  RECT client{};
  GetClientRect(window_.hwnd(), &client);
  EXPECT_EQ(client.right, width);
  EXPECT_EQ(client.bottom, height);
}

// Samples single pixels and compares them exactly, without the tolerance of IsBackground. Row 1 is
// selected so that the highlight has white rows on both sides.
TEST_F(CandidateWindowTest, ColoursSitAtTheirScaledCoordinates) {
  ShowPage(kKanjiPage, 1);
  const WindowCapture capture = Capture();
  const CandidateLayout layout(dpi_);
  const PixelSize size = layout.windowSize();
  ASSERT_EQ(capture.width, size.width);
  ASSERT_EQ(capture.height, size.height);
  // An empty spot of a row: inside the body column, right of any text.
  const auto quiet = [&](int row) {
    const PixelRect body = layout.bodyRect(row);
    return PixelPoint{body.right - 2, (body.top + body.bottom) / 2};
  };
  struct Case {
    std::string what;
    PixelPoint at;
    Rgb colour;
  };
  const int gridX = layout.gridColumnX();
  const PixelRect band = layout.pageBandRect();
  // The border is one pixel wide, at x = 0 and x = width - 1. The samples at x = 2 and width - 3
  // show that the highlight runs past the text columns to both sides. The vertical line covers
  // gridColumnTop() up to but not including gridColumnBottom(), hence the -1 for its last pixel
  // and for the first pixel above it.
  std::vector<Case> cases = {
      {"selected row", quiet(1), kSelectedBackground},
      {"selected row near the left border",
       {2, quiet(1).y},
       kSelectedBackground},
      {"selected row near the right border",
       {size.width - 3, quiet(1).y},
       kSelectedBackground},
      {"row 0", quiet(0), kWhite},
      {"row 2", quiet(2), kWhite},
      {"row 3", quiet(3), kWhite},
      {"row 4", quiet(4), kWhite},
      {"above the rows", {size.width / 2, layout.rowRect(0).top / 2}, kWhite},
      {"border top", {size.width / 2, 0}, kBorderColour},
      {"border bottom", {size.width / 2, size.height - 1}, kBorderColour},
      {"border left at the selected row", {0, quiet(1).y}, kBorderColour},
      {"border right at the selected row",
       {size.width - 1, quiet(1).y},
       kBorderColour},
      {"border left at the band", {0, band.top + 2}, kBorderColour},
      {"border right at the band",
       {size.width - 1, band.top + 2},
       kBorderColour},
      {"border corner", {0, 0}, kBorderColour},
      {"vertical grid line in row 0", {gridX, quiet(0).y}, kGridColour},
      {"vertical grid line in the selected row",
       {gridX, quiet(1).y},
       kGridColour},
      {"vertical grid line top", {gridX, layout.gridColumnTop()}, kGridColour},
      {"vertical grid line bottom",
       {gridX, layout.gridColumnBottom() - 1},
       kGridColour},
      {"no grid line above the rows",
       {gridX, layout.gridColumnTop() - 1},
       kWhite},
      {"left of the grid line", {gridX - 1, quiet(0).y}, kWhite},
      {"right of the grid line", {gridX + 1, quiet(0).y}, kWhite},
      {"page band", {band.left + 3, band.top + 2}, kPageBandBackground},
      {"page band bottom",
       {band.right - 3, band.bottom - 2},
       kPageBandBackground},
  };
  for (int k = 1; k < kMaxRows; ++k) {
    const int y = layout.gridLineY(k);
    cases.push_back(
        {"grid line " + std::to_string(k), {size.width - 4, y}, kGridColour});
    cases.push_back({"grid line " + std::to_string(k) + " at the left",
                     {3, y},
                     kGridColour});
    cases.push_back({"below grid line " + std::to_string(k),
                     {size.width - 4, y + 1},
                     k == 1 ? kSelectedBackground : kWhite});
  }
  // EXPECT lets the loop go on, so one run lists the wrong pixels together with their names and
  // positions.
  for (const Case& c : cases) {
    EXPECT_EQ(capture.At(c.at.x, c.at.y), c.colour)
        << c.what << " at (" << c.at.x << ", " << c.at.y << ") is "
        << Describe(capture.At(c.at.x, c.at.y));
  }
  // Only the selected row has the selected background.
  for (int row = 0; row < kMaxRows; ++row) {
    const PixelPoint p = quiet(row);
    EXPECT_EQ(capture.At(p.x, p.y) == kSelectedBackground, row == 1)
        << "row " << row;
  }
}

// Measures ink column by column: text must appear in its own rectangle and the space between the
// rectangles must keep the row's background. Text that is drawn too wide or not clipped shows up
// as ink in a gap.
TEST_F(CandidateWindowTest, TextStaysInsideItsRectangles) {
  ShowPage(kKanjiPage, 1);
  const WindowCapture capture = Capture();
  const CandidateLayout layout(dpi_);
  const int width = layout.windowSize().width;
  const int gridX = layout.gridColumnX();
  for (int row = 0; row < kMaxRows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    // Ink is measured against the row's own background; with white for row 1 the highlight itself
    // would count as text.
    const Rgb background = row == 1 ? kSelectedBackground : kWhite;
    const PixelRect r = layout.rowRect(row);
    // Leave out the grid line on the row's first pixel row.
    const int top = r.top + 1;
    const PixelRect number = layout.numberRect(row);
    const PixelRect body = layout.bodyRect(row);
    const PixelRect annotation = layout.annotationRect(row);
    EXPECT_GT(
        Ink(capture, {number.left, top, number.right, r.bottom}, background), 0)
        << "number";
    EXPECT_GT(Ink(capture, {body.left, top, body.right, r.bottom}, background),
              0)
        << "body";
    // Taken from the parsed items instead of the input strings, so the drawing is compared with
    // what the window decided about the label.
    const bool annotated = window_.items()[row].hasAnnotation;
    const int annotationInk =
        Ink(capture, {annotation.left, top, annotation.right, r.bottom},
            background);
    if (annotated) {
      EXPECT_GT(annotationInk, 0) << "annotation";
    } else {
      EXPECT_EQ(annotationInk, 0) << "no annotation";
    }
    // Nothing between the columns (the vertical grid line excepted).
    const PixelRect gaps[] = {
        {1, top, number.left, r.bottom},
        {number.right, top, body.left, r.bottom},
        {body.right, top, gridX, r.bottom},
        {gridX + 1, top, annotation.left, r.bottom},
        {annotation.right, top, width - 1, r.bottom},
    };
    // The outermost gaps start at x = 1 and end at width - 1 to leave out the side borders, which
    // would count as ink.
    for (const PixelRect& gap : gaps) {
      EXPECT_EQ(Ink(capture, gap, background), 0)
          << "gap x " << gap.left << " to " << gap.right;
    }
  }
  // Text colours: the number grey, the annotation blue.
  const PixelRect number = layout.numberRect(0);
  // One pixel with three equal channels below 160 is enough. Lighter pixels at smoothed glyph
  // edges are ignored.
  bool greyInk = false;
  for (int y = number.top; y < number.bottom; ++y) {
    for (int x = number.left; x < number.right; ++x) {
      const Rgb c = capture.At(x, y);
      if (c.r < 160 && c.r == c.g && c.g == c.b) greyInk = true;
    }
  }
  EXPECT_TRUE(greyInk);
  const PixelRect annotation = layout.annotationRect(1);
  // Blue has to lead red by more than 60: (170, 190, 210) meets the first two limits but its lead
  // is 40, so it does not count. The scan starts one pixel lower to skip the grid line.
  bool blueInk = false;
  for (int y = annotation.top + 1; y < annotation.bottom; ++y) {
    for (int x = annotation.left; x < annotation.right; ++x) {
      const Rgb c = capture.At(x, y);
      if (c.b > 200 && c.r < 180 && c.b - c.r > 60) blueInk = true;
    }
  }
  EXPECT_TRUE(blueInk);
  // The page band has its text, centred.
  const PixelRect band = layout.pageBandRect();
  // The last pixel row of the band is the window's bottom border, hence bottom - 1.
  const int bandInk = Ink(capture, {1, band.top, width - 1, band.bottom - 1},
                          kPageBandBackground);
  EXPECT_GT(bandInk, 0);
  // Centring is checked by the outer quarters being free of ink. At a width of 380 the text has to
  // lie between x = 95 and x = 284.
  EXPECT_EQ(Ink(capture, {1, band.top, width / 4, band.bottom - 1},
                kPageBandBackground),
            0);
  EXPECT_EQ(Ink(capture, {width * 3 / 4, band.top, width - 1, band.bottom - 1},
                kPageBandBackground),
            0);
}

// The window keeps the sixth item in items() but draws no row for it, so the limit applies when
// painting, not when storing.
TEST_F(CandidateWindowTest, SixCandidatesDrawFiveRows) {
  std::vector<std::u16string> six = kKanjiPage;
  six.push_back(u"監事");
  ShowPage(six, 0);
  EXPECT_EQ(window_.items().size(), 6u);
  const CandidateWindow::PaintStats stats = window_.paintStats();
  // A row's body is counted either as drawn by the renderer or as drawn with GDI, so the sum is
  // the number of rows painted, whichever path was taken.
  EXPECT_EQ(stats.colourRows + stats.gdiRows, 5);
  // The band below the fifth row shows only the page text.
  const WindowCapture capture = Capture();
  const CandidateLayout layout(dpi_);
  const PixelRect band = layout.pageBandRect();
  // A sixth row would put its number and text at the left of the band, in the quarter that the
  // centred page text leaves free.
  EXPECT_EQ(Ink(capture, {1, band.top, capture.width / 4, band.bottom - 1},
                kPageBandBackground),
            0);
}

// The empty string in the middle is dropped and the third candidate moves up to row 1, leaving
// rows 2 to 4 blank. Selected index 5 is out of range, so no row is highlighted and white is the
// right background for each row.
TEST_F(CandidateWindowTest, EmptyCandidatesLeaveNoRows) {
  ShowPage({u"漢字", u"", u"感じ"}, 5);
  ASSERT_EQ(window_.items().size(), 2u);
  const WindowCapture capture = Capture();
  const CandidateLayout layout(dpi_);
  for (int row = 0; row < kMaxRows; ++row) {
    const PixelRect r = layout.rowRect(row);
    // Covers the number and the body columns, so a row number without a candidate would be noticed
    // too. The grid line at the top of the row is left out.
    const int ink =
        Ink(capture, {1, r.top + 1, layout.gridColumnX(), r.bottom}, kWhite);
    EXPECT_EQ(ink > 0, row < 2) << "row " << row;
  }
}

TEST_F(CandidateWindowTest, ColourGlyphDrawsInColour) {
  ShowPage({u"[Emoji] 😀", u"[Emoji] ⭐"}, 1);
  // Two colour rows mean that neither body fell back to GDI.
  EXPECT_EQ(window_.paintStats().colourRows, 2);
  const WindowCapture capture = Capture();
  const CandidateLayout layout(dpi_);
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const PixelRect body = layout.bodyRect(row);
    // The limits cannot be met by grey or black: orange needs red above 200 with blue below 80,
    // and blue needs the reverse. A glyph drawn as a plain outline in the text colour would leave
    // both counts at zero. Row 1 is selected, so the glyph is also checked on the highlight.
    int orange = 0;
    int blue = 0;
    for (int y = body.top; y < body.bottom; ++y) {
      for (int x = body.left; x < body.right; ++x) {
        const Rgb c = capture.At(x, y);
        if (c.r > 200 && c.g > 90 && c.g < 190 && c.b < 80) ++orange;
        if (c.b > 180 && c.r < 60 && c.g < 110) ++blue;
      }
    }
    EXPECT_GT(orange, 20);
    EXPECT_GT(blue, 10);
  }
}

TEST_F(CandidateWindowTest, GdiDrawsTheBodyWhenTheRendererFails) {
  // Has to be set before the page is shown, because the paint decides which path a row takes.
  window_.ForceColourTextFailureForTesting(true);
  ShowPage(kKanjiPage, 0);
  EXPECT_EQ(window_.paintStats().colourRows, 0);
  EXPECT_EQ(window_.paintStats().gdiRows, 5);
  const WindowCapture capture = Capture();
  const CandidateLayout layout(dpi_);
  for (int row = 0; row < kMaxRows; ++row) {
    const PixelRect body = layout.bodyRect(row);
    const Rgb background = row == 0 ? kSelectedBackground : kWhite;
    // Counts clearly dark pixels instead of using Ink, so that the text colour is checked along
    // with the presence of text.
    int dark = 0;
    for (int y = body.top + 1; y < body.bottom; ++y) {
      for (int x = body.left; x < body.right; ++x) {
        const Rgb c = capture.At(x, y);
        if (c.r < 90 && c.g < 90 && c.b < 90) ++dark;
      }
    }
    EXPECT_GT(dark, 10) << "row " << row;
    // GDI text must end at the body's right edge as the renderer's does; the strip up to the grid
    // line stays background.
    EXPECT_EQ(Ink(capture,
                  {layout.bodyRect(row).right, body.top + 1,
                   layout.gridColumnX(), body.bottom},
                  background),
              0);
  }
  window_.ForceColourTextFailureForTesting(false);
  // There is no Pump here: the statistics are read straight after Show, so Show has to finish
  // painting before it returns. The previous paint counted 0 colour rows, so 5 can only come from
  // a new one.
  window_.Show({100, 100}, kKanjiPage, 0, 0, 1);
  EXPECT_EQ(window_.paintStats().colourRows, 5);
}

// Follows the row cache through the paint statistics while comparing captures, so a row copied
// from the cache must look exactly like a freshly drawn one.
TEST_F(CandidateWindowTest, RepaintsFromEarlierDrawingsPixelForPixel) {
  ShowPage(kKanjiPage, 0);
  EXPECT_EQ(window_.paintStats().cachedRows, 0);
  const WindowCapture first = Capture();
  ShowPage(kKanjiPage, 0);
  // Rows copied from the cache still count as colour rows; cachedRows is a part of colourRows, not
  // an addition to it.
  EXPECT_EQ(window_.paintStats().colourRows, 5);
  EXPECT_EQ(window_.paintStats().cachedRows, 5);
  EXPECT_TRUE(Capture().pixels == first.pixels);
  // The selected background is a drawing of its own, never the white one.
  window_.SetSelection(2);
  // UpdateWindow sends WM_PAINT directly to the window procedure, so the capture that follows
  // shows the new selection without pumping the queue.
  UpdateWindow(window_.hwnd());
  const WindowCapture moved = Capture();
  const PixelRect body = CandidateLayout(dpi_).bodyRect(2);
  EXPECT_EQ(moved.At(body.left + 1, body.top + 2), kSelectedBackground);
  window_.SetSelection(0);
  UpdateWindow(window_.hwnd());
  // Going back to selection 0 must restore the first picture completely, including row 2, which
  // was highlighted in between.
  EXPECT_TRUE(Capture().pixels == first.pixels);
  // A page with other texts draws them anew.
  ShowPage({u"漢字", u"新しい語"}, 0);
  EXPECT_EQ(window_.paintStats().colourRows, 2);
  // Row 0 has the same text and the same selected background as before and is copied; the text in
  // row 1 is new and has to be drawn. That gives 2 colour rows, 1 of them cached.
  EXPECT_EQ(window_.paintStats().cachedRows, 1);
}

// Compares the window's own capture with the same rectangle read from the screen. The equality
// also needs the window to be on top, since anything covering it would change the screen pixels.
TEST_F(CandidateWindowTest, ScreenShowsWhatThePaintDrew) {
  ShowPage(kKanjiPage, 2, {200, 150});
  const WindowCapture printed = Capture();
  WindowCapture screen;
  ASSERT_TRUE(CaptureScreen(WindowRect(), &screen));
  ASSERT_EQ(screen.width, printed.width);
  ASSERT_EQ(screen.height, printed.height);
  EXPECT_TRUE(screen.pixels == printed.pixels);
}

// One anchor and the side on which the window should open. opensLeft means that the whole window
// lies left of the anchor, opensAbove that it lies above it.
struct PlacementCase {
  const char* name;
  int dx;  // anchor = work area corner (left/top when >= 0, else right/bottom)
  int dy;
  bool opensLeft;
  bool opensAbove;
};

TEST_F(CandidateWindowTest, OpensAwayFromTheWorkAreaEdges) {
  const RECT work = WorkArea();
  const PlacementCase cases[] = {
      {"top left", 100, 100, false, false},
      {"near the right edge", -50, 100, true, false},
      {"near the bottom edge", 100, -30, false, true},
      {"bottom right corner", -5, -5, true, true},
      {"on the right edge", -1, 200, true, false},
      {"beyond the bottom right", -1 + 5000, -1 + 5000, true, true},
  };
  const PixelSize size = CandidateLayout(dpi_).windowSize();
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Offsets from 0 to 3999 count from the left or top, others from the right or bottom. The
    // remainder keeps its sign, so -50 gives right - 50, while 4999 is past the limit and gives
    // right + 4999, far outside the monitor.
    const POINT anchor{c.dx >= 0 && c.dx < 4000 ? work.left + c.dx
                                                : work.right + (c.dx % 5000),
                       c.dy >= 0 && c.dy < 4000 ? work.top + c.dy
                                                : work.bottom + (c.dy % 5000)};
    window_.Show(anchor, kKanjiPage, 0, 0, 1);
    Pump();
    const RECT r = WindowRect();
    EXPECT_EQ(r.right - r.left, size.width);
    EXPECT_EQ(r.bottom - r.top, size.height);
    EXPECT_GE(r.left, work.left);
    EXPECT_GE(r.top, work.top);
    EXPECT_LE(r.right, work.right);
    EXPECT_LE(r.bottom, work.bottom);
    // The right edge is exclusive, so a window ending exactly at the anchor still counts as opened
    // to the left.
    EXPECT_EQ(r.right <= anchor.x, c.opensLeft);
    EXPECT_EQ(r.bottom <= anchor.y, c.opensAbove);
    // Ties the window to PlaceWindow for the exact position. The checks above do not depend on
    // that function, so an error inside it would not cancel out there.
    const PixelPoint expected =
        PlaceWindow({anchor.x, anchor.y}, size,
                    {work.left, work.top, work.right, work.bottom}, dpi_);
    EXPECT_EQ(r.left, expected.x);
    EXPECT_EQ(r.top, expected.y);
  }
}

TEST_F(CandidateWindowTest, NeverLeavesTheWorkArea) {
  const RECT work = WorkArea();
  // The anchors start 200 pixels outside the work area and continue to about as far beyond the
  // other side, so the sweep covers points off the monitor as well as on it.
  for (int ax = work.left - 200; ax <= work.right + 200; ax += 211) {
    for (int ay = work.top - 200; ay <= work.bottom + 200; ay += 173) {
      window_.Show({ax, ay}, kKanjiPage, 0, 0, 1);
      // The position is read without pumping, so the window must already have been moved when Show
      // returns. ASSERT stops at the first bad anchor instead of repeating the failure across the
      // grid.
      const RECT r = WindowRect();
      ASSERT_GE(r.left, work.left) << ax << "," << ay;
      ASSERT_GE(r.top, work.top) << ax << "," << ay;
      ASSERT_LE(r.right, work.right) << ax << "," << ay;
      ASSERT_LE(r.bottom, work.bottom) << ax << "," << ay;
    }
  }
  Pump();
}

TEST_F(CandidateWindowTest, ShowRecreatesADestroyedWindow) {
  ShowPage(kKanjiPage, 0);
  HWND first = window_.hwnd();
  // Destroys the window behind the object's back. The destroy messages are sent before
  // DestroyWindow returns, so the object must have dropped its handle by the next line.
  ASSERT_TRUE(DestroyWindow(first));
  EXPECT_EQ(window_.hwnd(), nullptr);
  EXPECT_FALSE(window_.visible());
  window_.SetSelection(3);  // harmless without a window
  window_.Hide();
  ShowPage(kKanjiPage, 1);
  // The new handle is not compared with the old one, because Windows may give out the same value
  // again.
  ASSERT_NE(window_.hwnd(), nullptr);
  EXPECT_TRUE(IsWindow(window_.hwnd()));
  EXPECT_TRUE(IsWindowVisible(window_.hwnd()));
  EXPECT_TRUE(window_.visible());
  const WindowCapture capture = Capture();
  const PixelRect body = CandidateLayout(dpi_).bodyRect(1);
  EXPECT_EQ(capture.At(body.right - 2, (body.top + body.bottom) / 2),
            kSelectedBackground);
}

TEST_F(CandidateWindowTest, SetSelectionRepaintsOnlyOnAChange) {
  ShowPage(kKanjiPage, 0);
  // Taken as a baseline, since Show may cause more than one paint; the later checks count from
  // here.
  const int afterShow = window_.paintStats().paintMessages;
  EXPECT_GE(afterShow, 1);
  window_.SetSelection(0);
  Pump();
  // Does nothing when no part of the window is invalid, so the unchanged counter proves that
  // SetSelection requested no repaint.
  UpdateWindow(window_.hwnd());
  EXPECT_EQ(window_.paintStats().paintMessages, afterShow);
  window_.SetSelection(2);
  Pump();
  UpdateWindow(window_.hwnd());
  // Exactly one more: the paint made while pumping validates the window, and UpdateWindow then
  // finds nothing left to do.
  EXPECT_EQ(window_.paintStats().paintMessages, afterShow + 1);
  EXPECT_EQ(window_.selectedIndex(), 2);
  window_.SetSelection(2);
  Pump();
  UpdateWindow(window_.hwnd());
  EXPECT_EQ(window_.paintStats().paintMessages, afterShow + 1);
  const WindowCapture capture = Capture();
  const CandidateLayout layout(dpi_);
  for (int row = 0; row < kMaxRows; ++row) {
    const PixelRect body = layout.bodyRect(row);
    EXPECT_EQ(capture.At(body.right - 2, (body.top + body.bottom) / 2) ==
                  kSelectedBackground,
              row == 2);
  }
}

// Gives a separate ordinary window the focus, then shows, changes and hides the candidate window
// and checks that the focus has not moved.
TEST_F(CandidateWindowTest, NeverTakesFocusOrForeground) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TavioIME_CandidateWindowTestApp";
  RegisterClassExW(&wc);
  HWND app =
      CreateWindowExW(0, wc.lpszClassName, L"app", WS_OVERLAPPEDWINDOW, 700,
                      400, 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(app, nullptr);
  ShowWindow(app, SW_SHOW);
  SetForegroundWindow(app);
  SetFocus(app);
  Pump();
  // A precondition: unless the app window really is in the foreground, the checks below would say
  // nothing about the candidate window.
  ASSERT_EQ(GetForegroundWindow(), app);
  // The anchor lies inside the app window, which starts at (700, 400), as it would for a
  // composition in that window.
  ShowPage(kKanjiPage, 0, {720, 420});
  window_.SetSelection(3);
  Pump();
  // A click on the window does not activate it either.
  EXPECT_EQ(SendMessageW(window_.hwnd(), WM_MOUSEACTIVATE,
                         reinterpret_cast<WPARAM>(app),
                         MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
            MA_NOACTIVATE);
  // The foreground window is known system-wide, while focus and active window belong to the
  // calling thread, so the three are checked separately.
  EXPECT_EQ(GetForegroundWindow(), app);
  EXPECT_EQ(GetFocus(), app);
  EXPECT_EQ(GetActiveWindow(), app);
  EXPECT_TRUE(IsWindowVisible(window_.hwnd()));
  window_.Hide();
  Pump();
  EXPECT_FALSE(IsWindowVisible(window_.hwnd()));
  EXPECT_EQ(GetForegroundWindow(), app);
  // The window has to go first, because a class with open windows cannot be unregistered.
  DestroyWindow(app);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

TEST_F(CandidateWindowTest, FollowsADpiChange) {
  // Wine has one monitor and never sends WM_DPICHANGED itself: send it as
  // Windows does when the window moves to a monitor of another DPI.
  ShowPage(kKanjiPage, 1);
  // Picks a DPI that differs from the current one, so the layout, the font and the buffers have to
  // change.
  const int other = dpi_ == 144 ? 96 : 144;
  const PixelSize size = CandidateLayout(other).windowSize();
  // WM_DPICHANGED passes the new DPI in both halves of wParam and a pointer to the suggested
  // rectangle in lParam. SendMessageW returns after the message is handled, so a local variable is
  // enough.
  RECT suggested{40, 30, 40 + size.width, 30 + size.height};
  SendMessageW(window_.hwnd(), WM_DPICHANGED, MAKEWPARAM(other, other),
               reinterpret_cast<LPARAM>(&suggested));
  UpdateWindow(window_.hwnd());
  EXPECT_EQ(window_.dpi(), other);
  RECT r = WindowRect();
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.right - r.left, size.width);
  EXPECT_EQ(r.bottom - r.top, size.height);
  // Rebuilds the expected coordinates for the new DPI. The samples 5 pixels below a row's top stay
  // clear of the grid line.
  const WindowCapture capture = Capture();
  const CandidateLayout layout(other);
  ASSERT_EQ(capture.width, size.width);
  EXPECT_EQ(capture.At(layout.gridColumnX(), layout.rowRect(0).top + 5),
            kGridColour);
  const PixelRect body = layout.bodyRect(1);
  EXPECT_EQ(capture.At(body.right - 2, body.top + 5), kSelectedBackground);
  // The same DPI again (the window is already sized for it): no move.
  RECT elsewhere{300, 300, 300 + size.width, 300 + size.height};
  SendMessageW(window_.hwnd(), WM_DPICHANGED, MAKEWPARAM(other, other),
               reinterpret_cast<LPARAM>(&elsewhere));
  r = WindowRect();
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 30);
}

TEST_F(CandidateWindowTest, HideAndDestroy) {
  ShowPage(kKanjiPage, 0);
  window_.Hide();
  EXPECT_FALSE(window_.visible());
  EXPECT_FALSE(IsWindowVisible(window_.hwnd()));
  // Kept before Destroy, which clears the object's own handle. Hide alone leaves the window in
  // existence.
  HWND hwnd = window_.hwnd();
  window_.Destroy();
  EXPECT_EQ(window_.hwnd(), nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(window_.items().empty());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  // The lookup fails once the class is unregistered. The name is checked in the module that
  // registered it.
  EXPECT_FALSE(
      GetClassInfoExW(GetModuleHandleW(nullptr), kCandidateWindowClass, &wc));
  window_.Destroy();  // twice is harmless
  window_.Hide();
}

TEST(CandidateWindowFontTest, FallsBackToInstalledFamilies) {
  CandidateWindow window;
  ASSERT_TRUE(window.RegisterAndCreate(GetModuleHandleW(nullptr)));
  // The GDI face is an installed one.
  const std::wstring face = window.gdiFaceName();
  ASSERT_FALSE(face.empty());
  HDC screen = GetDC(nullptr);
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  // Copies at most 31 characters; the structure is zeroed above, so the last element remains the
  // terminator.
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  bool found = false;
  EnumFontFamiliesExW(
      screen, &lf,
      [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param) {
        *reinterpret_cast<bool*>(param) = true;
        // Returning 0 ends the enumeration: a single match shows that the face is installed. The
        // flag is reached through the LPARAM because a callback without captures cannot see it.
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  EXPECT_TRUE(found) << "GDI face not installed";
  window.Destroy();

  ColourTextRenderer renderer;
  renderer.SetFallbackFamilies({L"No Such Family Anywhere", face});
  // Kanji resolve to an installed family even though the first choice is
  // missing here; the emoji to the only font that has it, the colour one.
  EXPECT_FALSE(renderer.FamilyFor(u"漢字").empty());
  EXPECT_EQ(renderer.FamilyFor(u"😀"), L"Tavio Colour Test");
  // The variation selector U+FE0F asks for emoji presentation and must not lead to another family
  // than the bare character.
  EXPECT_EQ(renderer.FamilyFor(u"😀\uFE0F"), L"Tavio Colour Test");
}

TEST(CandidateWindowFontTest, RendererDrawsOrReportsFailure) {
  ColourTextRenderer renderer;
  const RECT rect{0, 0, 200, 40};
  // Without a device context Draw reports failure by its return value.
  EXPECT_FALSE(renderer.Draw(nullptr, rect, u"漢字", 96, RGB(0, 0, 0),
                             RGB(255, 255, 255)));
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // A new memory context holds a single monochrome pixel, so a bitmap compatible with the screen
  // is needed for colour drawing.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 40);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // Left and right are both 10, so the width is zero and Draw has to return false.
  EXPECT_FALSE(renderer.Draw(dc, {10, 10, 10, 30}, u"漢字", 96, RGB(0, 0, 0),
                             RGB(255, 255, 255)));
  ASSERT_TRUE(
      renderer.Draw(dc, rect, u"漢字", 96, RGB(0, 0, 0), RGB(255, 255, 255)));
  int dark = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 200; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      if (GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100) {
        ++dark;
      }
    }
  }
  EXPECT_GT(dark, 20);
  // Reused after a release.
  renderer.Release();
  EXPECT_TRUE(
      renderer.Draw(dc, rect, u"感じ", 96, RGB(0, 0, 0), RGB(255, 255, 255)));
  // A bitmap cannot be deleted while it is selected, so the old one goes back first. DeleteDC
  // matches CreateCompatibleDC and ReleaseDC matches GetDC.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace TavioIME
