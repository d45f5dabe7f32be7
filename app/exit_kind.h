// How the main window is going away: the user confirmed it (File > Exit,
// the close button), or the system asked (SIGTERM, SIGINT, SIGHUP), when
// nobody may be there to answer a message box.
#pragma once

namespace tarvel {

enum class ExitKind { Asked, Signalled };

}  // namespace tarvel
