// The tempo scroll bar's actions in the scroll codes the window handles.
#pragma once

#include <QAbstractSlider>
#include <optional>

#include "app/controls/edit_rules.h"

namespace tarvel {

// The scroll code of a scroll bar action; nothing for SliderNoAction.
std::optional<ScrollCode> scroll_code_for(QAbstractSlider::SliderAction action);

}  // namespace tarvel
