// The tempo and the clock's advance per 2 ms step, always set together.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/setting_ranges.h"

namespace tarvel {

// BPM x 100 to 1/4096 tick per 2 ms clock step: 192 ticks per quarter,
// 4096 units per tick, 2 ms per step.
inline int32_t tick_increment_for(int16_t tempo_x100) noexcept {
  return static_cast<int32_t>(tempo_x100 * 262144.0 / 1000000.0);
}

// Window thread: stores the tempo (low 16 bits of value) and its increment.
inline void set_tempo(DllData& data, int32_t value) noexcept {
  const auto tempo = static_cast<int16_t>(value);
  data.tempo_x100 = tempo;
  data.tick_increment = tick_increment_for(tempo);
}

}  // namespace tarvel
