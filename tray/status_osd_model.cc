/*
 * Works out where the status panel goes and what a show, hide or timer event demands, without
 * touching a window: each event updates the text, alpha and visibility held here and returns the
 * steps for the caller to carry out.
 */
#include "tray/status_osd_model.h"

namespace TavioIME {

OsdPoint PlaceStatusOsd(const OsdRect& work_area) {
  OsdPoint point;
  point.x = work_area.left + (work_area.right - work_area.left - kOsdWidth) / 2;
  point.y = work_area.top + (work_area.bottom - work_area.top) * 2 / 3 -
            kOsdHeight / 2;
  return point;
}

OsdStep StatusOsdModel::Show(std::u16string_view text) {
  OsdStep step;
  if (text.empty()) return step;
  text_ = text;
  alpha_ = kOsdShownAlpha;
  visible_ = true;
  step.stopTimers = true;
  step.applyAlpha = true;
  step.show = true;
  step.startHold = true;
  return step;
}

OsdStep StatusOsdModel::Hide() {
  OsdStep step;
  step.stopTimers = true;
  step.hide = true;
  alpha_ = 0;
  visible_ = false;
  return step;
}

OsdStep StatusOsdModel::OnHoldTimer() {
  OsdStep step;
  step.stopTimers = true;
  step.startFade = true;
  return step;
}

OsdStep StatusOsdModel::OnFadeTimer() {
  // The last tick hides instead of going to zero or below: from 235, nine ticks of 24 leave 19,
  // and the tenth hides.
  if (alpha_ > kOsdFadeStep) {
    OsdStep step;
    alpha_ -= kOsdFadeStep;
    step.applyAlpha = true;
    return step;
  }
  return Hide();
}

}  // namespace TavioIME
