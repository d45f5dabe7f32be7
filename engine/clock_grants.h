// When the ticks that the external clock grants fall due. Each clock allows
// eight ticks; the scheduler processes them at its next 2 ms clock steps,
// up to a few milliseconds after the clock arrived. Sending each tick's
// notes for the clock's own arrival time (plus the output's constant
// latency) keeps the steps locked to the clock instead of to the 2 ms grid.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/records.h"

namespace tarvel {

class ClockGrants {
 public:
  // Sync input thread: a clock that arrived at arrival_us grants eight
  // ticks; the balance grows by them here, together with the record.
  void grant(DllData& data, int8_t ticks, int64_t arrival_us) noexcept;
  // Sync input thread: Start and Continue count afresh from a balance of 0.
  void restart(DllData& data) noexcept;
  // Timer thread, before it takes the next tick off the balance: when that
  // tick falls due. False when no clock tells (none yet, or a grant was
  // being recorded at that moment).
  bool next_tick_due(const DllData& data, int64_t& due_us) const noexcept;

 private:
  static constexpr uint32_t kRingSize = 16;
  // Odd while a grant or restart is being recorded.
  std::atomic<uint32_t> version_{0};
  std::atomic<uint32_t> granted_{0};
  std::array<std::atomic<int64_t>, kRingSize> arrival_us_{};
};

}  // namespace tarvel
