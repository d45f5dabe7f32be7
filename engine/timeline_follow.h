// Following an outside timeline (platform/sync/timeline.h) that leads the
// engine: JACK transport or a Link session, as the host reads it. Its
// rolling starts the engine and its standing still stops it with a flush,
// as does JACK transport going away; a Link session switched off while it
// plays leaves the engine playing on its own tempo from the session's beat;
// a relocation ends what sounds and plays the keys held on from the new
// place. With beats, every tick falls due where the timeline reaches it, so
// steps land on the timeline's beat grid at its tempo; without, the engine
// keeps its own tempo from the timeline's position.
#pragma once

#include <cstdint>

#include "platform/sync/outside_clocks.h"

namespace tarvel {

struct EngineParts;

// Timer thread only (with the tick guard held).
struct TimelineFollow {
  bool following = false;
  OutsideClock kind = OutsideClock::kJackTransport;
  TimelinePoint point;
  bool rolling = false;
  // Set while the engine runs because the timeline rolls: the engine stops
  // when the timeline stands still or goes away.
  bool started = false;

  // Whether this timer call's clock steps take their ticks from point.
  bool beats_lead() const noexcept {
    return following && point.has_beats && (point.rolling || point.locating);
  }
};

// Before the clock steps of a timer call: reads the timeline that leads,
// starts, stops and relocates the engine as it says, and gives the host the
// engine's own timeline and the window what leads.
void follow_outside_timeline(EngineParts& parts) noexcept;

// With beats_lead(): the last tick the timeline has reached at step_us
// (never before tick 0), and when it reaches tick t.
int32_t timeline_tick_at(const TimelineFollow& follow,
                         int64_t step_us) noexcept;
int64_t timeline_tick_due_us(const TimelineFollow& follow, int32_t t) noexcept;

}  // namespace tarvel
