// What the main window's controls do, told when the pointer rests on one
// whose meaning a first look does not give: the rhythm values, the
// restarts, Crescendo, the tempo bar, Quantize, Start and Stop, and the
// activity lights.
#pragma once

#include <QString>

namespace tarvel {

struct ControlTemplate;

// The tip of a control of the window's layout; empty for none. Controls
// without an identifier (the labels) are found by their text.
QString control_tooltip(const ControlTemplate& control);

inline constexpr const char* kActivityLightTip =
    "Lights red while this arpeggiator plays notes";

}  // namespace tarvel
