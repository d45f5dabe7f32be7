// The constant latency every output message gets on top of its due time.
#pragma once

#include <cstdint>

namespace tarvel::system {

// Latency added to every message's due time. The engine processes a tick in
// the 2 ms clock step after the one in which it fell due, and that step in
// the first timer call after its time, up to one timer interval later; the
// driver needs its own lead (JACK: one period, to have the message queued
// before its cycle begins); and a margin covers the wake-up of the timer
// thread.
inline constexpr int64_t kEngineStepUs = 2000;
inline constexpr int64_t kLatencyMarginUs = 2000;
inline constexpr uint32_t kDefaultIntervalMs = 6;
inline constexpr uint32_t kLongestIntervalMs = 20;

inline int64_t output_latency_us(uint32_t timer_interval_ms,
                                 int64_t driver_extra_us) noexcept {
  if (timer_interval_ms == 0) timer_interval_ms = kDefaultIntervalMs;
  if (timer_interval_ms > kLongestIntervalMs)
    timer_interval_ms = kLongestIntervalMs;
  return static_cast<int64_t>(timer_interval_ms) * 1000 + kEngineStepUs +
         driver_extra_us + kLatencyMarginUs;
}

}  // namespace tarvel::system
