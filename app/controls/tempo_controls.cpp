/*
 * Translates Qt's slider actions one by one into the window's scroll codes and holds no state.
 */
#include "app/controls/tempo_controls.h"

namespace tarvel {

std::optional<ScrollCode> scroll_code_for(
    QAbstractSlider::SliderAction action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return ScrollCode::LineLeft;
    case QAbstractSlider::SliderSingleStepAdd: return ScrollCode::LineRight;
    case QAbstractSlider::SliderPageStepSub: return ScrollCode::PageLeft;
    case QAbstractSlider::SliderPageStepAdd: return ScrollCode::PageRight;
    // A moved thumb is reported as being dragged; this mapping produces neither ThumbPosition nor
    // EndScroll.
    case QAbstractSlider::SliderMove: return ScrollCode::ThumbTrack;
    case QAbstractSlider::SliderToMinimum: return ScrollCode::LeftEnd;
    case QAbstractSlider::SliderToMaximum: return ScrollCode::RightEnd;
    case QAbstractSlider::SliderNoAction: break;
  }
  return std::nullopt;
}

}  // namespace tarvel
