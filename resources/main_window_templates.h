// The two layouts of the main window, "ArpeggioW95" and "ArpeggioW31": the
// same controls, identifiers and texts, placed a little differently.
#pragma once

#include "resources/dialog_template.h"

namespace tarvel {

enum class WindowVariant { W95, W31 };

const DialogTemplate& main_window_template(WindowVariant variant);

}  // namespace tarvel
