// The sizes of the time units between one another. The clocks count
// microseconds, the timer and the engine's records milliseconds, the system
// calls seconds and nanoseconds.
#pragma once

#include <cstdint>

namespace tarvel {

inline constexpr int64_t kNsPerUs = 1000;
inline constexpr int64_t kUsPerMs = 1000;
inline constexpr int64_t kMsPerSecond = 1000;
inline constexpr int64_t kUsPerSecond = kUsPerMs * kMsPerSecond;
inline constexpr int64_t kNsPerSecond = kNsPerUs * kUsPerSecond;
inline constexpr int64_t kSecondsPerHour = 3600;

}  // namespace tarvel
