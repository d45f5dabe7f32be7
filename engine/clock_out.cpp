/*
 * Turns the engine's tick count into MIDI clock output. clock_out_tick opens a run, with Start at
 * tick 0 or a position and Continue at a later sixteenth, and sends the clocks; clock_out_step and
 * clock_out_relocated end it with Stop. They share the running flag, which pairs every Stop with
 * an earlier start.
 */
#include "engine/clock_out.h"

#include "engine/engine_parts.h"
#include "engine/midi_output.h"
#include "engine/rhythm_table.h"
#include "platform/midi_protocol.h"

namespace tarvel {
namespace {

constexpr int32_t kTicksPerSongPositionUnit =
    kClocksPerSongPositionUnit * kTicksPerClock;
// A Song Position counts sixteenths in two 7-bit bytes.
constexpr int32_t kSongPositionUnits = (kDataMax + 1) * (kDataMax + 1);

bool sends_clock(const EngineParts& parts) noexcept {
  return parts.sync_lead.send_midi_clock.load(std::memory_order_relaxed) &&
         !parts.data.external_sync;
}

void send_status(EngineParts& parts, uint8_t status) noexcept {
  send_short(parts, status, 0, 0);
}

}  // namespace

void clock_out_step(EngineParts& parts, bool stopped) noexcept {
  ClockOutState& state = parts.clock_out;
  if (!state.running) return;
  if (stopped || !sends_clock(parts)) {
    send_status(parts, kStop);
    state.running = false;
  }
}

void clock_out_tick(EngineParts& parts, int32_t t) noexcept {
  if (t % kTicksPerClock != 0 || !sends_clock(parts)) return;
  ClockOutState& state = parts.clock_out;
  if (!state.running) {
    if (t < 0 || t % kTicksPerSongPositionUnit != 0) return;
    if (t == 0) {
      send_status(parts, kStart);
    } else {
      // At 48 ticks a sixteenth, tick 9600 is unit 200, sent as low byte 72 and high byte 1. Past
      // 16383 the count wraps to 0.
      const int32_t units =
          (t / kTicksPerSongPositionUnit) % kSongPositionUnits;
      send_short(parts, kSongPosition, units & kDataMax,
                 (units >> 7) & kDataMax);
      send_status(parts, kContinue);
    }
    state.running = true;
  }
  // The tick that opens a run gets here too, so its first clock follows at once.
  send_status(parts, kTimingClock);
}

void clock_out_relocated(EngineParts& parts) noexcept {
  ClockOutState& state = parts.clock_out;
  if (!state.running) return;
  send_status(parts, kStop);
  state.running = false;
}

}  // namespace tarvel
