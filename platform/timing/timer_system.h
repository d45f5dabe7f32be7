// The periodic timer and the clock of one kind of timer, under the system
// back-end (platform/system/system_midi.h), as PortDriver is the ports of
// one API: the real timer thread (real_timer.h) or JACK's cycles
// (platform/jack/cycle_timer.h).
#pragma once

#include <cstdint>

#include "platform/platform_types.h"

namespace tarvel {

class TimerSystem {
 public:
  virtual ~TimerSystem() = default;

  virtual MmResult caps(TimeCaps& caps) = 0;
  virtual MmResult begin_period(uint32_t period_ms) = 0;
  virtual MmResult end_period(uint32_t period_ms) = 0;
  virtual uint32_t set_event(uint32_t delay_ms, uint32_t resolution_ms,
                             TimerCallbackFn callback, uintptr_t user,
                             uint32_t flags) = 0;
  virtual MmResult kill_event(uint32_t timer_id) = 0;
  virtual int64_t now_us() = 0;
};

}  // namespace tarvel
