// The constant latency every output message gets on top of its due time.
#pragma once

#include <cstdint>

#include "platform/engine_timing.h"
#include "platform/time_units.h"

namespace tarvel::system {

// Latency added to every message's due time. The engine processes a tick in
// the 2 ms clock step after the one in which it fell due, and that step in
// the first timer call after its time, up to one timer interval later; the
// driver needs its own lead (JACK: one period, to have the message queued
// before its cycle begins); and a margin covers the wake-up of the timer
// thread.
inline constexpr int64_t kLatencyMarginUs = 2000;

inline int64_t output_latency_us(uint32_t timer_interval_ms,
                                 int64_t driver_extra_us) noexcept {
  constexpr auto kDefault = static_cast<uint32_t>(kDefaultTimerIntervalMs);
  constexpr auto kLongest = static_cast<uint32_t>(kMaxTimerIntervalMs);
  if (timer_interval_ms == 0) timer_interval_ms = kDefault;
  if (timer_interval_ms > kLongest) timer_interval_ms = kLongest;
  return static_cast<int64_t>(timer_interval_ms) * kUsPerMs + kClockStepUs +
         driver_extra_us + kLatencyMarginUs;
}

}  // namespace tarvel::system
