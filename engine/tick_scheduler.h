// The tempo clock and the tick scheduler. Engine::on_timer turns elapsed
// time into 2 ms clock steps and processes every tick that the clock
// reaches; process_tick does one tick's work.
#pragma once

#include <cstdint>

#include "platform/engine_timing.h"

namespace tarvel {

struct EngineParts;

inline constexpr double kUnitsPerTick = 4096.0;
// A target tick beyond this (as unsigned) sets the clock back to 0.
inline constexpr uint32_t kTickResetLimit = 0xFFFFFFC0u;

// True when a is later than b on the wrapping 32-bit millisecond clock:
// times less than 2^31 ms apart compare correctly across the wrap.
constexpr bool ms_later(uint32_t a, uint32_t b) noexcept {
  return static_cast<int32_t>(a - b) > 0;
}

// When the ticks that the next clock step processes were crossed: the
// advance of the step before it, from acc_before by increment, over the
// 2 ms that began at step_us. Timer thread only; cleared at engine start.
struct ClockCrossing {
  int64_t step_us = 0;
  double acc_before = 0.0;
  int32_t increment = 0;
};

// One tick's work: drain the input queue into the router, end the notes due
// on tick t and, on ticks that are multiples of 8, step the objects. Timer
// thread, with the tick guard held.
void process_tick(EngineParts& parts, int32_t t) noexcept;

// The clock steps due by now. Timer thread, with the tick guard held.
void run_clock_steps(EngineParts& parts) noexcept;

}  // namespace tarvel
