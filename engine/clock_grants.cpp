#include "engine/clock_grants.h"

#include <algorithm>

#include "engine/rhythm_table.h"

namespace tarvel {

void ClockGrants::grant(DllData& data, int8_t ticks,
                        int64_t arrival_us) noexcept {
  version_.fetch_add(1, std::memory_order_acq_rel);
  const uint32_t granted = granted_.load(std::memory_order_relaxed);
  arrival_us_[granted % kRingSize].store(arrival_us, std::memory_order_relaxed);
  granted_.store(granted + 1, std::memory_order_relaxed);
  data.clock_balance.fetch_add(ticks);
  version_.fetch_add(1, std::memory_order_release);
}

void ClockGrants::restart(DllData& data) noexcept {
  version_.fetch_add(1, std::memory_order_acq_rel);
  granted_.store(0, std::memory_order_relaxed);
  data.clock_balance = 0;
  version_.fetch_add(1, std::memory_order_release);
}

bool ClockGrants::next_tick_due(const DllData& data,
                                int64_t& due_us) const noexcept {
  const uint32_t before = version_.load(std::memory_order_acquire);
  if (before & 1u) return false;
  const int64_t granted = granted_.load(std::memory_order_relaxed);
  const int64_t balance = data.clock_balance.load();
  // Ticks processed since Start or Continue: granted minus what is left.
  const int64_t processed = kTicksPerClock * granted - balance;
  if (granted == 0 || processed < 0) return false;
  // The clock that granted this tick, or the newest one when the scheduler
  // runs ahead of the clocks.
  const int64_t clock = std::min(processed / kTicksPerClock, granted - 1);
  if (granted - clock > static_cast<int64_t>(kRingSize) - 1) return false;
  const int64_t arrival =
      arrival_us_[clock % kRingSize].load(std::memory_order_relaxed);
  // Ticks within a clock's eight are spread over the last clock period.
  int64_t tick_us = 0;
  if (granted >= 2) {
    const int64_t previous =
        arrival_us_[(granted - 2) % kRingSize].load(std::memory_order_relaxed);
    const int64_t newest =
        arrival_us_[(granted - 1) % kRingSize].load(std::memory_order_relaxed);
    tick_us = (newest - previous) / kTicksPerClock;
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  if (version_.load(std::memory_order_relaxed) != before) return false;
  due_us = arrival + (processed - kTicksPerClock * clock) * tick_us;
  return true;
}

}  // namespace tarvel
