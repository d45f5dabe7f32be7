// The periodic timer as real threads: one thread per running timer, each
// sleeping to absolute deadlines on the monotonic clock, with SCHED_FIFO
// when the system grants it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/timing/timer_system.h"

namespace tarvel::system {

class RealTimer final : public TimerSystem {
 public:
  // Periods the timer accepts, in milliseconds.
  static constexpr uint32_t kPeriodMin = 1;
  static constexpr uint32_t kPeriodMax = 1000000;
  // The range every timer of ours checks a period or a delay against.
  static constexpr bool accepts_period(uint32_t ms) noexcept {
    return ms >= kPeriodMin && ms <= kPeriodMax;
  }
  // Timers that may run at once (the engine uses one; a restart briefly
  // overlaps none, since the old one is killed first).
  static constexpr std::size_t kMaxTimers = 8;

  RealTimer() = default;
  // Kills every timer still running.
  ~RealTimer() override;

  MmResult caps(TimeCaps& caps) override;
  MmResult begin_period(uint32_t period_ms) override;
  MmResult end_period(uint32_t period_ms) override;
  // Window thread. The first call comes delay_ms after this one.
  uint32_t set_event(uint32_t delay_ms, uint32_t resolution_ms,
                     TimerCallbackFn callback, uintptr_t user,
                     uint32_t flags) override;
  // Window thread (or the timer's own callback, which then is its last
  // call). When it returns from another thread the callback has finished
  // and will not run again.
  MmResult kill_event(uint32_t timer_id) override;
  int64_t now_us() override;

  // Interval of the timer started last, in ms (0 before any); read by the
  // output ports to size their latency. Any thread.
  uint32_t interval_ms() const noexcept {
    return interval_ms_.load(std::memory_order_relaxed);
  }
  // The same, as the atomic the output ports keep a reference to.
  const std::atomic<uint32_t>& interval_source() const noexcept {
    return interval_ms_;
  }
  // Whether the last timer thread got real-time scheduling. Any thread.
  bool realtime_granted() const noexcept {
    return realtime_.load(std::memory_order_relaxed);
  }

 private:
  struct Timer {
    uint32_t id = 0;
    std::atomic<bool> killed{false};
    std::thread thread;
  };
  void run(Timer& timer, uint32_t delay_ms, TimerCallbackFn callback,
           uintptr_t user, bool periodic);

  // Guards timers_ and next_id_: the window thread starts and kills
  // timers, and a callback may kill its own. Never held while joining.
  std::mutex mutex_;
  std::array<std::unique_ptr<Timer>, kMaxTimers> timers_;
  uint32_t next_id_ = 1;
  std::atomic<uint32_t> interval_ms_{0};
  std::atomic<bool> realtime_{false};
};

}  // namespace tarvel::system
