// An outside timeline: a clock the studio shares (JACK transport, an
// Ableton Link session) that the engine can follow, and the engine's own
// timeline in the same form for the sources that publish it (the JACK
// tempo master). Beats are quarter notes, the engine's 192 ticks; a source
// whose beat is another note value converts. Times are microseconds on the
// engine host's clock (EngineHost::now_us: the frame clock on JACK, the
// queue's clock on ALSA), fractional so that a frame's time is kept whole.
#pragma once

#include <cstdint>

#include "platform/time_units.h"

namespace tarvel {

inline constexpr double kUsPerMinute = 60.0 * kUsPerSecond;

// Where a timeline stands at one moment, and how it goes on from there.
struct TimelinePoint {
  double at_us = 0.0;
  // Position at at_us, in quarter notes from the timeline's origin (a
  // transport's bar 1 beat 1, Link's beat 0), and the tempo that carries it
  // on, in quarters a minute (more than 0). Valid only with has_beats.
  double quarter = 0.0;
  double quarters_per_minute = 120.0;
  // False for a timeline that knows no beat (a JACK transport that has no
  // timebase master): the engine then keeps its own tempo and takes only
  // rolling, seconds and relocations from it.
  bool has_beats = false;
  // The timeline's position at at_us in seconds from its origin (a
  // transport's frame 0); without beats the engine places itself at
  // seconds times its own tempo when it starts and after a relocation.
  double seconds = 0.0;
  bool rolling = false;
  // Moving to a new place without stopping (JACK's Starting after a
  // relocate while rolling): the engine neither stops nor moves on, and
  // goes on rolling from there when rolling comes back.
  bool locating = false;
  // Counts the jumps of the position (a relocate, a beat request): when it
  // changes, what sounds ends and the keys held play on from the new place.
  uint32_t relocations = 0;
  // The length of one of the source's frames in microseconds when at_us is
  // a frame's time (JACK), else 0. The engine then puts each time it takes
  // from this point on a whole frame from at_us: a time rounded to the
  // microsecond could otherwise fall nearer the next frame.
  double frame_us = 0.0;
  // How far the point holds, 0 for as far as the engine asks: a JACK
  // cycle's reading holds to the cycle's end, and ticks due after it wait
  // for the next cycle's reading, which may have relocated or changed the
  // tempo.
  double until_us = 0.0;

  // The position at another time, at this point's tempo.
  double quarter_at(double us) const noexcept {
    return rolling ? quarter + (us - at_us) * quarters_per_minute / kUsPerMinute
                   : quarter;
  }
  // When the position reaches q, at this point's tempo (rolling only).
  double us_at_quarter(double q) const noexcept {
    return at_us + (q - quarter) * kUsPerMinute / quarters_per_minute;
  }
};

// A sync source as the engine reads it.
class TimelineSource {
 public:
  virtual ~TimelineSource() = default;
  // The engine's timer thread (JACK's process thread on JACK), at each
  // timer call, with the host clock's now: where the timeline stands, for
  // the clock steps up to now_us. False when the source has none to give
  // (switched off, its server gone, no session): the engine then stops as
  // at a Stop of the timeline and goes on on its own clock. Never
  // allocates, locks, waits or does I/O.
  virtual bool read(int64_t now_us, TimelinePoint& point) noexcept = 0;
};

}  // namespace tarvel
