// The status display's window under Wine and Xvfb: styles, placement,
// opacity, the fade driven through its timer messages, and its picture.

#include "tray/status_osd_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "testing/tray/ui_driver_win.h"
#include "testing/tray/window_capture_win.h"

namespace TavioIME {
namespace {

// Gives each test its own hidden window. Alpha asks Windows for the opacity in effect, so it
// checks what Perform applied and not just what the model holds.
class StatusOsdWinTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(osd_.Create(GetModuleHandleW(nullptr))); }
  BYTE Alpha() {
    BYTE alpha = 0;
    DWORD flags = 0;
    GetLayeredWindowAttributes(osd_.window(), nullptr, &alpha, &flags);
    return alpha;
  }
  StatusOsdWindow osd_;
};

TEST_F(StatusOsdWinTest, IsAClickThroughTopmostLayeredPopup) {
  const LONG_PTR ex_style = GetWindowLongPtrW(osd_.window(), GWL_EXSTYLE);
  const LONG_PTR bits[] = {WS_EX_NOACTIVATE, WS_EX_LAYERED, WS_EX_TOOLWINDOW,
                           WS_EX_TRANSPARENT, WS_EX_TOPMOST};
  for (LONG_PTR bit : bits) {
    EXPECT_EQ(ex_style & bit, bit) << std::hex << bit;
  }
  EXPECT_EQ(GetWindowLongPtrW(osd_.window(), GWL_STYLE) & WS_POPUP, WS_POPUP);
  // Coordinates 0,0 will do, as the answer does not depend on the point.
  EXPECT_EQ(SendMessageW(osd_.window(), WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  EXPECT_FALSE(IsWindowVisible(osd_.window()));
}

TEST_F(StatusOsdWinTest, ShowsCentredAtTwoThirdsWithFullOpacity) {
  osd_.Show(u"ひらがな  |  半角  |  JIS  |  、。・");
  EXPECT_TRUE(IsWindowVisible(osd_.window()));
  EXPECT_EQ(Alpha(), 235);
  // Expects the primary monitor's work area, so the foreground window, if there is one, must be on
  // that monitor for the positions to agree.
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(
      MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
  const OsdPoint expected =
      PlaceStatusOsd({info.rcWork.left, info.rcWork.top, info.rcWork.right,
                      info.rcWork.bottom});
  RECT bounds{};
  GetWindowRect(osd_.window(), &bounds);
  EXPECT_EQ(bounds.left, expected.x);
  EXPECT_EQ(bounds.top, expected.y);
  EXPECT_EQ(bounds.right - bounds.left, 520);
  EXPECT_EQ(bounds.bottom - bounds.top, 68);
}

TEST_F(StatusOsdWinTest, PaintsTheDarkPanelWithLightText) {
  osd_.Show(u"英語・小文字  |  全角  |  ANSI (US)  |  ,./");
  PumpPending();
  const Capture picture = CaptureWindow(osd_.window());
  ASSERT_EQ(picture.width, 520);
  ASSERT_EQ(picture.height, 68);
  // This point is at the left edge of the text area, at half height, where a centred line that
  // does not fill the width leaves bare panel. The next one is in the middle of the top edge,
  // clear of the rounded corners.
  EXPECT_EQ(picture.At(20, 34), RGB(32, 34, 38));
  EXPECT_EQ(picture.At(260, 0), RGB(76, 80, 88));  // the outline
  EXPECT_GT(picture.CountBrighterThan(200), 300);  // the text
}

TEST_F(StatusOsdWinTest, FadesThroughTheTimersAndHidesOnTheTenthStep) {
  osd_.Show(u"カタカナ");
  // Sending the timer message runs WindowProc before SendMessageW returns, so the result can be
  // read at once and the test need not wait out the 1000 ms hold. The real timers are set too, but
  // their messages wait in the queue, which this test does not pump.
  SendMessageW(osd_.window(), WM_TIMER, kOsdHoldTimer, 0);
  EXPECT_EQ(Alpha(), 235);
  // Each tick takes off 24, starting from 235 - 24 = 211. The panel must still be visible at 19;
  // the tick after that hides it.
  const int expected[] = {211, 187, 163, 139, 115, 91, 67, 43, 19};
  for (int alpha : expected) {
    SendMessageW(osd_.window(), WM_TIMER, kOsdFadeTimer, 0);
    EXPECT_EQ(Alpha(), alpha);
    EXPECT_TRUE(IsWindowVisible(osd_.window()));
  }
  SendMessageW(osd_.window(), WM_TIMER, kOsdFadeTimer, 0);
  EXPECT_FALSE(IsWindowVisible(osd_.window()));
  EXPECT_EQ(osd_.model().alpha(), 0);
}

TEST_F(StatusOsdWinTest, RealTimersEndInHidingWithoutAnyDeadline) {
  osd_.Show(u"ひらがな");
  // Here the timers themselves must fire: nominally 1000 ms of hold and ten ticks of 30 ms, about
  // 1300 ms in all.
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(osd_.window()); }));
}

TEST_F(StatusOsdWinTest, HideAndEmptyShow) {
  osd_.Show(u"ひらがな");
  // An empty text yields a step with no flag set, so Perform does nothing: the first text stays,
  // and after Hide the same call must not bring the window back.
  osd_.Show(u"");
  EXPECT_EQ(osd_.model().text(), u"ひらがな");
  osd_.Hide();
  EXPECT_FALSE(IsWindowVisible(osd_.window()));
  osd_.Show(u"");
  EXPECT_FALSE(IsWindowVisible(osd_.window()));
}

}  // namespace
}  // namespace TavioIME
