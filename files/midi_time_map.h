// Ticks of a Standard MIDI File against microseconds from its start: the
// division and the tempo changes (which a SMPTE division ignores).
#pragma once

#include <cstdint>
#include <vector>

#include "files/midi_file.h"

namespace tarvel {

class MidiTimeMap {
 public:
  // tempos by tick; a division of 0 counts as 1 tick per quarter note (the
  // reader refuses such files).
  MidiTimeMap(uint16_t division, const std::vector<MidiTempo>& tempos);

  // Microseconds from the start to tick, exact to within a microsecond.
  int64_t us_at(int64_t tick) const noexcept;
  // The tick nearest to us microseconds from the start.
  int64_t tick_at(int64_t us) const noexcept;

  bool is_smpte() const noexcept { return smpte_; }

 private:
  struct Segment {
    int64_t tick;
    double start_us;
    double us_per_tick;
  };
  bool smpte_ = false;
  std::vector<Segment> segments_;  // by tick, the first at tick 0
};

// Ticks per second of a SMPTE division (frames per second times ticks per
// frame; 29 stands for 29.97 frames per second), 0 for any other.
double smpte_ticks_per_second(uint16_t division) noexcept;

}  // namespace tarvel
