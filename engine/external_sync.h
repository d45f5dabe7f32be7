// Following an external MIDI clock: Start, Continue and Stop start and stop
// the engine, the Song Position Pointer moves the tick position, and the
// clocks pace the scheduler and set its speed. Messages come from the sync
// port (Engine::on_sync_in) or, when the sync device is the input device,
// from Engine::on_midi_in.
#pragma once

#include <cstdint>

#include "platform/midi_protocol.h"

namespace tarvel {

struct EngineParts;

inline constexpr int kStampRingSize = 9;

// An engine's private sync state. Written by the one input thread that
// delivers clock messages (song_position, clock_event), or by the timer
// thread while it applies what that thread handed over (sync_mailbox.h),
// never by both at once; tests read it.
struct SyncState {
  uint8_t clock_running = 0;
  int16_t clock_waiting = 0;
  int16_t clock_nudge = 0;
  uint32_t clock_stamps[kStampRingSize] = {};
  int16_t stamp_write = 0;
  int16_t stamp_read = 1;  // always one past stamp_write
  int32_t clock_count = 0;
};

// Echoes a sync message when MIDI Thru is on and hands it to song_position
// or clock_event, at once or through the timer thread; ignores every other
// status. Input thread; never waits.
void handle_sync_message(EngineParts& parts, uint32_t message) noexcept;

// Applies, in arrival order, the sync messages that the input thread
// handed over. Timer thread, tick guard held, before its clock steps.
void apply_handed_over_sync(EngineParts& parts) noexcept;

// Both do nothing while the clock is internal. The input thread or the
// timer thread (see SyncState), with the tick guard held for all but a
// Timing Clock; arrival_us on the host's now_us().
void song_position(EngineParts& parts, uint8_t data1, uint8_t data2) noexcept;
void clock_event(EngineParts& parts, uint32_t message,
                 int64_t arrival_us) noexcept;

}  // namespace tarvel
