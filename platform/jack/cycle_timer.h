// The periodic timer while JACK drives: the timers' callbacks run in JACK's
// process callback, once a cycle, on the frame clock (frame_clock.h), which
// reads the end of the cycle plus the driver's look-ahead while they run.
// So the engine's clock steps that fall due before the cycle ends are
// computed in it, and their messages go out at their frames. A timer's
// interval is kept (interval_source) but the cycle is its resolution.
//
// When the server dies no cycle comes any more: a fallback thread, asleep
// until then, calls the timers at their interval on the clock that runs on
// from the last cycle, as the real timer would, until a new client's
// cycles take over.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/jack/jack_driver.h"
#include "platform/jack/pass_counter.h"
#include "platform/timing/rt_clock.h"
#include "platform/timing/timer_system.h"

namespace tarvel::system {

class CycleTimer final : public TimerSystem, public CycleHook {
 public:
  static constexpr std::size_t kMaxTimers = 8;

  // Window thread; jack must outlive this.
  explicit CycleTimer(JackDriver& jack);
  // Kills every timer still running.
  ~CycleTimer() override;
  CycleTimer(const CycleTimer&) = delete;
  CycleTimer& operator=(const CycleTimer&) = delete;

  MmResult caps(TimeCaps& caps) override;
  MmResult begin_period(uint32_t period_ms) override;
  MmResult end_period(uint32_t period_ms) override;
  // Window thread. The first call comes in the cycle in which delay_ms
  // from now have passed; a periodic timer is then called every cycle.
  uint32_t set_event(uint32_t delay_ms, uint32_t resolution_ms,
                     TimerCallbackFn callback, uintptr_t user,
                     uint32_t flags) override;
  // Window thread, or the timer's own callback. When it returns from
  // another thread the callback has finished and will not run again.
  MmResult kill_event(uint32_t timer_id) override;
  // The driver's clock.
  int64_t now_us() override;

  // The interval asked for last, in ms (0 before any): what the fallback
  // thread and the synthesizer's output latency go by. Any thread.
  const std::atomic<uint32_t>& interval_source() const noexcept {
    return interval_ms_;
  }

  void on_cycle() noexcept override;
  void on_server_gone() noexcept override;

 private:
  struct Slot {
    std::atomic<TimerCallbackFn> callback{nullptr};
    std::atomic<uint32_t> id{0};
    std::atomic<uintptr_t> user{0};
    std::atomic<int64_t> first_due_us{0};
    std::atomic<bool> periodic{false};
  };
  // Calls every timer whose first call has come; the clock reads now_us.
  void run_due(int64_t now_us) noexcept;
  void run_fallback();

  JackDriver& jack_;
  std::array<Slot, kMaxTimers> slots_;
  // Slots from the first that have ever held a timer; a cycle looks at no
  // more. Stored before the slot's callback, so a cycle that sees the
  // callback counts its slot.
  std::atomic<std::size_t> slots_in_use_{0};
  uint32_t next_id_ = 1;  // window thread
  std::atomic<uint32_t> interval_ms_{0};
  PassCounter fallback_passes_;
  WakeSignal wake_;
  std::atomic<bool> stopping_{false};
  std::thread fallback_;
};

}  // namespace tarvel::system
