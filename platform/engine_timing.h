// The engine's timing that the platform's output has to allow for: the
// engine advances its clock in fixed steps, on a periodic timer whose
// interval the user sets within a range.
#pragma once

#include <cstdint>

#include "platform/time_units.h"

namespace tarvel {

// One step of the engine's tempo clock.
inline constexpr uint32_t kClockStepMs = 2;
inline constexpr int64_t kClockStepUs = int64_t{kClockStepMs} * kUsPerMs;

// The periodic timer's interval, and the one a first start uses.
inline constexpr int kMinTimerIntervalMs = 1;
inline constexpr int kMaxTimerIntervalMs = 20;
inline constexpr int kDefaultTimerIntervalMs = 6;

}  // namespace tarvel
