// The constant latency every output message gets on top of its due time.
#pragma once

#include <cstdint>

namespace tarvel::system {

// Latency added to every message's due time: one timer interval (a tick's
// messages are sent up to one interval after they fall due), what the
// driver needs to have a message queued before its moment, and a margin
// for the sending thread's own lateness.
inline constexpr int64_t kLatencyMarginUs = 2000;
inline constexpr uint32_t kDefaultIntervalMs = 6;
inline constexpr uint32_t kLongestIntervalMs = 20;

inline int64_t output_latency_us(uint32_t timer_interval_ms,
                                 int64_t driver_extra_us) noexcept {
  if (timer_interval_ms == 0) timer_interval_ms = kDefaultIntervalMs;
  if (timer_interval_ms > kLongestIntervalMs)
    timer_interval_ms = kLongestIntervalMs;
  return static_cast<int64_t>(timer_interval_ms) * 1000 + driver_extra_us +
         kLatencyMarginUs;
}

}  // namespace tarvel::system
