// The outside clocks the program can follow, as the back-ends offer them:
// JACK transport (the JACK back-end), an Ableton Link session
// (platform/link). The window's choices go here through the engine's sync
// exports (engine/sync_exports.h); the engine reads the one that leads
// through its host at every timer call. A choice made while its back-end
// is absent (no JACK server) is kept and applied when the back-end offers
// its clock.
#pragma once

#include <cstdint>

#include "platform/sync/timeline.h"

namespace tarvel {

enum class OutsideClock : int32_t { kJackTransport = 0, kAbletonLink = 1 };
inline constexpr int kOutsideClockCount = 2;

// One back-end's clock. The window thread calls the first group.
class OutsideClockSource : public TimelineSource {
 public:
  // Follows (joins) or lets go. False when it cannot run now.
  virtual bool enable(bool on) = 0;
  // Leads the clock's tempo from the engine's own timeline (the JACK
  // timebase master). False where the source has no such role.
  virtual bool set_tempo_master(bool on) {
    (void)on;
    return false;
  }
  // The window's tempo, edited while this clock leads, asked of the clock
  // (a Link session takes it). False when the clock's tempo is not ours to
  // change (another timebase master leads).
  virtual bool request_tempo(double quarters_per_minute) {
    (void)quarters_per_minute;
    return false;
  }
  // The window's Start (play true) or Stop, asked of the clock while it
  // leads: JACK transport starts or stops rolling, and the engine follows
  // the roll. False where the clock's roll is not asked so (a Link session
  // takes the engine's own start and stop from its timeline).
  virtual bool request_play(bool play) {
    (void)play;
    return false;
  }
  // The clock's own tempo as it last showed it, in its own beats a minute
  // (JACK's beats_per_minute), 0 when it shows none. Any thread.
  virtual double shown_tempo() const noexcept { return 0.0; }

  // The engine's timer thread, at each timer call: the engine's own
  // timeline (its tempo, position and whether it runs), whichever clock it
  // follows. Never blocks.
  virtual void take_own_timeline(const TimelinePoint& own) noexcept {
    (void)own;
  }
};

namespace platform {

// Window thread: a back-end offers its clock of that kind (nullptr:
// withdraws it; when that returns no timer call uses it any more). The
// choices made for the kind are applied to it at once.
void offer_outside_clock(OutsideClock kind, OutsideClockSource* source);

// Window thread: the user's choices. Each returns whether the choice runs
// now; the wish is kept either way and applied when the clock is offered.
bool set_outside_clock_wanted(OutsideClock kind, bool on);
bool set_tempo_master_wanted(bool on);
bool outside_clock_wanted(OutsideClock kind);
bool tempo_master_wanted();
// Window thread: whether the kind's back-end offers its clock now.
bool outside_clock_offered(OutsideClock kind);
// Window thread: the window's tempo asked of the clock that leads.
bool request_outside_tempo(OutsideClock kind, double quarters_per_minute);
// Window thread: the window's Start or Stop asked of the clock that leads.
bool request_outside_play(OutsideClock kind, bool play);
// Any thread: the offered clock's shown_tempo(), 0 when none.
double outside_clock_shown_tempo(OutsideClock kind);

// The engine's timer thread: the first wanted and offered clock, JACK
// transport before Link, that gives a timeline; false when none does.
bool read_leading_timeline(int64_t now_us, TimelinePoint& point,
                           OutsideClock& kind) noexcept;
// The engine's timer thread: the engine's own timeline to every offered
// clock.
void publish_own_timeline(const TimelinePoint& own) noexcept;

}  // namespace platform
}  // namespace tarvel
