#include "engine/clock_out.h"

#include "engine/engine.h"
#include "engine/midi_output.h"
#include "engine/rhythm_table.h"
#include "platform/midi_protocol.h"

namespace tarvel {
namespace {

constexpr int32_t kTicksPerSongPositionUnit =
    kClocksPerSongPositionUnit * kTicksPerClock;
// A Song Position counts sixteenths in two 7-bit bytes.
constexpr int32_t kSongPositionUnits = (kDataMax + 1) * (kDataMax + 1);

bool sends_clock(const Engine& engine) noexcept {
  return engine.parts().sync_lead.send_midi_clock.load(
             std::memory_order_relaxed) &&
         !engine.data().external_sync;
}

void send_status(Engine& engine, uint8_t status) noexcept {
  send_short(engine, status, 0, 0);
}

}  // namespace

void clock_out_step(Engine& engine, bool stopped) noexcept {
  ClockOutState& state = engine.parts().clock_out;
  if (!state.running) return;
  if (stopped || !sends_clock(engine)) {
    send_status(engine, kStop);
    state.running = false;
  }
}

void clock_out_tick(Engine& engine, int32_t t) noexcept {
  if (t % kTicksPerClock != 0 || !sends_clock(engine)) return;
  ClockOutState& state = engine.parts().clock_out;
  if (!state.running) {
    if (t < 0 || t % kTicksPerSongPositionUnit != 0) return;
    if (t == 0) {
      send_status(engine, kStart);
    } else {
      const int32_t units =
          (t / kTicksPerSongPositionUnit) % kSongPositionUnits;
      send_short(engine, kSongPosition, units & kDataMax,
                 (units >> 7) & kDataMax);
      send_status(engine, kContinue);
    }
    state.running = true;
  }
  send_status(engine, kTimingClock);
}

void clock_out_relocated(Engine& engine) noexcept {
  ClockOutState& state = engine.parts().clock_out;
  if (!state.running) return;
  send_status(engine, kStop);
  state.running = false;
}

}  // namespace tarvel
