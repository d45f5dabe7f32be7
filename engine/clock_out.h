// MIDI clock out: 24 clocks a quarter note on the engine's own ticks, so
// they follow whatever leads the tick count (the window's tempo, JACK
// transport, a Link session) and fall due with the steps, on the output
// port. Start or Song Position Pointer and Continue go out before the
// first clock of a run, Stop when the engine stops or jumps; a run that
// begins between two sixteenths goes on from the next, which a Song
// Position can name. Nothing of ours goes out while an external clock
// leads: MIDI Thru echoes that one.
#pragma once

#include <cstdint>

namespace tarvel {

struct EngineParts;

// Timer thread only (with the tick guard held).
struct ClockOutState {
  // Clocks are going out: Start or Continue has been sent.
  bool running = false;
};

// In each clock step, before its ticks: a Stop once the engine stopped.
void clock_out_step(EngineParts& parts, bool stopped) noexcept;
// Before tick t's notes, with its due time set.
void clock_out_tick(EngineParts& parts, int32_t t) noexcept;
// The tick count jumped: Stop now, the next run begins where it goes on.
void clock_out_relocated(EngineParts& parts) noexcept;

}  // namespace tarvel
