/*
 * Turns the notes flagged since the last call into lit lights with a deadline, and puts out lights
 * whose deadline has passed.
 */
#include "engine/light_hold.h"

namespace tarvel {

bool LightHold::update(ArpObject* objects, int64_t now_us) noexcept {
  if (!busy_) return false;
  bool changed = false;
  bool busy = false;
  for (int k = 0; k < kObjectCount; ++k) {
    // Tested before the deadline, so a new note extends an expired light without a blink.
    if (noted_[k]) {
      noted_[k] = false;
      off_due_us_[k] = now_us + kLightHoldUs;
      changed |= !lit_[k];
      lit_[k] = true;
    } else if (lit_[k] && now_us >= off_due_us_[k]) {
      lit_[k] = false;
      objects[k].set_played(0);
      changed = true;
    }
    busy |= lit_[k];
  }
  busy_ = busy;
  return changed;
}

}  // namespace tarvel
