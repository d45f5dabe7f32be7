// How the main window is going away: the user confirmed it (File > Exit,
// the close button), the system asked (SIGTERM, SIGINT, SIGHUP), or another
// program destroyed the window; in the last two nobody may be there to
// answer a message box.
#pragma once

namespace tarvel {

enum class ExitKind { Asked, Signalled, WindowGone };

}  // namespace tarvel
