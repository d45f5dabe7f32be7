// Ending notes outside the tick pass. The caller holds the tick guard (or is
// the timer thread inside its clock steps).
#pragma once

namespace tarvel {

struct EngineParts;

// Sends a note-off for every held note of every active object and empties
// and resets each of them; inactive objects are left as they are.
void flush_objects(EngineParts& parts) noexcept;

// Switches off the notes whose note-off is still pending and clears their
// off tick; the entries stay held. Needed before the tick position jumps,
// since the tick pass ends a note only on its exact off tick.
void switch_off_sounding_notes(EngineParts& parts) noexcept;

}  // namespace tarvel
