/*
 * Ends notes by sending their note-offs on the object's channel: one function also empties the
 * lists, the other only clears the pending off ticks.
 */
#include "engine/note_release.h"

#include "engine/engine_parts.h"
#include "engine/midi_output.h"

namespace tarvel {

void flush_objects(EngineParts& parts) noexcept {
  ArpObject* objects = parts.objects;
  for (int k = 0; k < kObjectCount; ++k) {
    ArpObject& object = objects[k];
    // Read once, so every note-off of this object goes to one channel even if the window changes
    // the setting meanwhile.
    const int32_t channel = object.channel;
    if (channel == kInactiveChannel) continue;
    // Every held note gets its note-off, sounding or not: one held by the
    // pedal or not yet played included.
    for (int32_t i = object.get_count() - 1; i >= 0; --i) {
      send_note_off(parts, channel, object.get_out_note(i));
      // Removing the last entry shifts nothing, so the indexes still to come stay valid.
      object.remove_at(i);
    }
    // Needed for an active object without notes, where the loop never reached remove_at.
    object.reset_object();
  }
}

void switch_off_sounding_notes(EngineParts& parts) noexcept {
  ArpObject* objects = parts.objects;
  for (int k = 0; k < kObjectCount; ++k) {
    ArpObject& object = objects[k];
    const int32_t channel = object.channel;
    if (channel == kInactiveChannel) continue;
    const int32_t count = object.get_count();
    for (int32_t i = 0; i < count; ++i) {
      if (object.get_off_tick(i) == kNoOffTick) continue;
      send_note_off(parts, channel, object.get_out_note(i));
      object.set_off_tick(i, kNoOffTick);
    }
  }
}

}  // namespace tarvel
