/*
 * Keeps an object's held notes in a packed list and its walk state in step with that list. An
 * insertion picks its place by the pattern set at that moment and shifts later entries up. Both
 * ways of removing end in close_gap_at, which resets the object when the last entry goes. Entries
 * 0 to note_count - 1 are the held ones, and position has to stay among them.
 */
#include "engine/records.h"

namespace tarvel {

void ArpObject::add_note(int8_t key, int8_t velocity) noexcept {
  if (note_count == 0) wait_for_grid = 1;
  if (note_count >= kMaxNotes) return;

  int32_t insert_at = note_count;
  const int32_t current_pattern = pattern;
  if (current_pattern == kPatternDown || current_pattern == kPatternDownUp) {
    for (int32_t i = 0; i < note_count; ++i) {
      // With 64, 60, 55 held, a new 60 goes to index 1, before its equal; the ascending branch
      // below puts it after its equal.
      if (notes[i].note <= key) {
        insert_at = i;
        break;
      }
    }
  } else if (current_pattern != kPatternOrderReceived) {
    for (int32_t i = 0; i < note_count; ++i) {
      if (notes[i].note > key) {
        insert_at = i;
        break;
      }
    }
  }

  // Runs from the top down so that no entry is overwritten before it is copied.
  for (int32_t i = note_count; i > insert_at; --i) notes[i] = notes[i - 1];

  // out_note keeps what the slot held: the entry's first play sets it.
  ArpNote& entry = notes[insert_at];
  entry.note = key;
  entry.velocity = velocity;
  entry.out_velocity = velocity;
  entry.released = 0;
  entry.off_tick = kNoOffTick;
  ++note_count;
}

int32_t ArpObject::find_note(int8_t key) const noexcept {
  for (int32_t i = 0; i < note_count; ++i) {
    if (notes[i].note == key) return i;
  }
  return -1;
}

void ArpObject::remove_note(int8_t key) noexcept {
  const int32_t index = find_note(key);
  if (index < 0) return;
  close_gap_at(index);
}

void ArpObject::remove_at(int32_t index) noexcept {
  if (note_count == 0) return;
  // The index is not checked against note_count, so the caller must pass a held entry.
  close_gap_at(index);
}

void ArpObject::close_gap_at(int32_t index) noexcept {
  for (int32_t i = index; i + 1 < note_count; ++i) notes[i] = notes[i + 1];
  --note_count;
  if (note_count == 0) {
    reset_object();
    return;
  }
  // The walk is not moved back for an entry removed below it: the entry that
  // was due next slides down, and the one behind it plays next.
  if (position > note_count - 1) position = note_count - 1;
}

void ArpObject::reset_object() noexcept {
  note_count = 0;
  position = 0;
  step_length = 0;
  countdown = 0;
  octave = 0;
  wait_for_grid = 0;
  pedal_down = 0;
  descending_for_pattern();
}

void ArpObject::restart_pattern() noexcept {
  position = 0;
  octave = 0;
  for (int32_t i = 0; i < note_count; ++i) {
    notes[i].out_velocity = notes[i].velocity;
  }
  descending_for_pattern();
}

void ArpObject::descending_for_pattern() noexcept {
  descending = pattern == kPatternUpDown ? 0 : 1;
}

}  // namespace tarvel
