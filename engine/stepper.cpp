/*
 * Steps an arpeggio through its held notes. next_step counts down by kStepGrid and, once a step
 * falls due, draws the gap to the following one, computes key and velocity of the entry at
 * position, and only then lets the pattern's advance function move on. position, octave and
 * descending carry the pattern from call to call. The object must hold a note, since
 * advance_random divides by note_count.
 */
#include <algorithm>

#include "engine/records.h"
#include "engine/rhythm_table.h"

namespace tarvel {
namespace {

inline constexpr int32_t kSemitonesPerOctave = 12;

int32_t clamp_key(int32_t key) {
  return std::clamp<int32_t>(key, 0, kDataMax);
}
// The floor is 1 because MIDI reads a note-on with velocity 0 as a note-off.
int32_t clamp_velocity(int32_t velocity) {
  return std::clamp<int32_t>(velocity, 1, kDataMax);
}

}  // namespace

int32_t ArpObject::next_step(EngineRandom& random) noexcept {
  countdown -= kStepGrid;
  if (countdown > 0) return -1;

  countdown = choose_rhythm(random);
  const int32_t mode = length_mode;
  if (mode == kLengthLegato) {
    step_length = countdown;
  } else if (mode == kLengthVeryShort) {
    step_length = kVeryShortTicks;
  } else {
    step_length = rhythm_value_at(0);
  }

  const int32_t i = position;
  ArpNote& entry = notes[i];
  entry.out_note = static_cast<int8_t>(
      clamp_key(entry.note + kSemitonesPerOctave * octave + transpose.load()));
  // Crescendo builds on the velocity last played: 100 with crescendo 5 gives 105, then 110. The
  // key above starts from entry.note each time, so transpose does not pile up.
  entry.out_velocity = static_cast<int8_t>(
      clamp_velocity(entry.out_velocity + crescendo.load()));

  switch (pattern.load()) {
    case kPatternUp: advance_up(); break;
    case kPatternDown: advance_down(); break;
    case kPatternUpDown: advance_up_down(); break;
    case kPatternDownUp: advance_down_up(); break;
    case kPatternRandom: advance_random(random); break;
    default: advance_order_received(); break;
  }
  return i;
}

int32_t ArpObject::choose_rhythm(EngineRandom& random) const noexcept {
  const int32_t enabled = count_rhythms();
  if (enabled == 1) return rhythm_value_at(0);
  return rhythm_value_at(random.next() % enabled);
}

int32_t ArpObject::count_rhythms() const noexcept {
  int32_t enabled = 0;
  for (const RhythmValue& value : kRhythmValues) {
    if (this->*value.flag) ++enabled;
  }
  // With no rhythm enabled this still answers 1, which keeps choose_rhythm from dividing by zero;
  // rhythm_value_at(0) then finds nothing and gives kNoRhythmTicks.
  return enabled == 0 ? 1 : enabled;
}

int32_t ArpObject::rhythm_value_at(int32_t n) const noexcept {
  int32_t seen = 0;
  for (const RhythmValue& value : kRhythmValues) {
    if (!(this->*value.flag)) continue;
    if (seen == n) return value.ticks;
    ++seen;
  }
  return kNoRhythmTicks;
}

// Takes the first grid in table order that divides every enabled rhythm, so the order of
// kQuantizeGrids decides between several that fit.
int16_t ArpObject::quantize_grid() const noexcept {
  for (int16_t grid : kQuantizeGrids) {
    bool divides_all = true;
    for (const RhythmValue& value : kRhythmValues) {
      if ((this->*value.flag) && value.ticks % grid != 0) {
        divides_all = false;
        break;
      }
    }
    if (divides_all) return grid;
  }
  return kFallbackGrid;
}

void ArpObject::advance_up() noexcept {
  if (++position <= note_count - 1) return;
  position = 0;
  if (++octave > octaves) octave = 0;
}

void ArpObject::advance_order_received() noexcept {
  advance_up();
}

// Only the octave descends, 0 to -octaves and back to 0; position still counts upwards through the
// entries.
void ArpObject::advance_down() noexcept {
  if (++position <= note_count - 1) return;
  position = 0;
  if (-(--octave) > octaves) octave = 0;
}

// The turning notes are not repeated: three notes with octaves 0 play positions 0 1 2 1 0 1. A
// single note has no neighbour to turn to, so it stays at 0.
void ArpObject::advance_up_down() noexcept {
  const int32_t n = note_count;
  if (descending == 0) {
    if (++position <= n - 1) return;
    position = 0;
    if (++octave > octaves) {
      --octave;
      position = n == 1 ? 0 : n - 2;
      descending = 1;
    }
  } else {
    if (--position >= 0) return;
    position = n - 1;
    if (--octave < 0) {
      octave = 0;
      position = n == 1 ? 0 : 1;
      descending = 0;
    }
  }
}

// Mirrors advance_up_down below octave 0: here position rises while descending is 1, and the way
// back ends once octave would pass 0.
void ArpObject::advance_down_up() noexcept {
  const int32_t n = note_count;
  if (descending == 1) {
    if (++position <= n - 1) return;
    position = 0;
    if (-(--octave) > octaves) {
      ++octave;
      position = n == 1 ? 0 : n - 2;
      descending = 0;
    }
  } else {
    if (--position >= 0) return;
    position = n - 1;
    if (++octave > 0) {
      octave = 0;
      position = n == 1 ? 0 : 1;
      descending = 1;
    }
  }
}

void ArpObject::advance_random(EngineRandom& random) noexcept {
  const int32_t range = octaves;
  position = random.next() % note_count;
  // The octaves spread around the played one: for a non-negative draw, octaves 3 gives -1..2 and
  // octaves 2 gives -1..1.
  octave = random.next() % (range + 1) - range / 2;
}

}  // namespace tarvel
