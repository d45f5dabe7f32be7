// Closing what waits for the user when the program must end without them.
// Window thread only.
#pragma once

namespace tarvel {

// Rejects every modal dialog and message box that is open, as Cancel or
// the close button would; each one's exec() then returns once the event
// loop runs again. False when none was open.
bool dismiss_modal_dialogs();

}  // namespace tarvel
