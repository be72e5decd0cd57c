/*
 * Checks placement and fading as plain logic, calling the timer handlers directly so that no
 * window or clock is involved. The fade tests call Show, then OnHoldTimer, then OnFadeTimer, the
 * order in which the real timers fire. They compare both the returned steps and the alpha and text
 * left in the model.
 */
#include "tray/status_osd_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace TavioIME {
namespace {

TEST(StatusOsdPlacementTest, CentresAtTwoThirdsOfTheWorkArea) {
  struct Case {
    OsdRect work;
    OsdPoint expected;
  };
  // Two areas do not start at 0,0, which shows that left and top are added: for the fourth, x =
  // -1280 + (1280 - 520) / 2 = -900 and y = 100 + 682 - 34 = 748.
  const Case cases[] = {
      {{0, 0, 1920, 1040}, {700, 659}},
      {{0, 0, 1280, 800}, {380, 499}},
      {{1920, 0, 3840, 1080}, {2620, 686}},
      {{-1280, 100, 0, 1124}, {-900, 748}},
      {{0, 0, 1281, 801}, {380, 500}},  // integer divisions
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceStatusOsd(c.work), c.expected)
        << c.work.left << "," << c.work.top;
  }
}

TEST(StatusOsdModelTest, FadesInTenStepsAfterTheHold) {
  StatusOsdModel osd;
  const OsdStep shown = osd.Show(u"ひらがな");
  EXPECT_TRUE(shown.stopTimers && shown.applyAlpha && shown.show &&
              shown.startHold);
  EXPECT_EQ(osd.alpha(), 235);
  const OsdStep hold = osd.OnHoldTimer();
  EXPECT_TRUE(hold.stopTimers && hold.startFade);
  EXPECT_EQ(osd.alpha(), 235);

  std::vector<int> alphas;
  int steps = 0;
  // The alpha is recorded after each tick, so the list starts at 235 - 24 = 211. The hiding tick
  // is counted but adds no entry: nine values, ten steps.
  for (;;) {
    const OsdStep step = osd.OnFadeTimer();
    ++steps;
    if (step.hide) {
      EXPECT_TRUE(step.stopTimers);
      break;
    }
    EXPECT_TRUE(step.applyAlpha);
    alphas.push_back(osd.alpha());
  }
  EXPECT_THAT(alphas,
              ::testing::ElementsAre(211, 187, 163, 139, 115, 91, 67, 43, 19));
  EXPECT_EQ(steps, 10);
  EXPECT_EQ(osd.alpha(), 0);
  EXPECT_FALSE(osd.visible());
}

TEST(StatusOsdModelTest, EmptyTextChangesNothingEvenWhileFading) {
  StatusOsdModel osd;
  ASSERT_TRUE(osd.Show(u"カタカナ").show);
  (void)osd.OnHoldTimer();
  (void)osd.OnFadeTimer();
  // All flags must stay false: stopping the timers here would freeze the old text on screen at
  // 211.
  const OsdStep step = osd.Show(u"");
  EXPECT_FALSE(step.stopTimers || step.show || step.applyAlpha ||
               step.startHold);
  EXPECT_EQ(osd.alpha(), 211);
  EXPECT_EQ(osd.text(), u"カタカナ");
}

TEST(StatusOsdModelTest, NewShowRestartsFromFullOpacity) {
  StatusOsdModel osd;
  (void)osd.Show(u"一");
  (void)osd.OnHoldTimer();
  (void)osd.OnFadeTimer();
  (void)osd.OnFadeTimer();
  const OsdStep step = osd.Show(u"二");
  EXPECT_TRUE(step.stopTimers && step.startHold);
  EXPECT_EQ(osd.alpha(), 235);
  EXPECT_EQ(osd.text(), u"二");
}

TEST(StatusOsdModelTest, HideDuringTheFadeRemovesAtOnce) {
  StatusOsdModel osd;
  (void)osd.Show(u"英語");
  (void)osd.OnHoldTimer();
  (void)osd.OnFadeTimer();
  const OsdStep step = osd.Hide();
  EXPECT_TRUE(step.stopTimers && step.hide);
  EXPECT_EQ(osd.alpha(), 0);
  EXPECT_FALSE(osd.visible());
}

}  // namespace
}  // namespace TavioIME
