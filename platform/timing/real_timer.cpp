#include "platform/timing/real_timer.h"

#include <algorithm>

#include "platform/system/thread_name.h"
#include "platform/time_units.h"
#include "platform/timing/rt_clock.h"

namespace tarvel::system {
namespace {

// A sleeping timer looks at its kill flag at least this often, so that a
// kill of a long-period timer returns promptly.
constexpr int64_t kKillCheckUs = 50 * kUsPerMs;

// The thread running a timer's callback, so that a kill from inside the
// callback does not wait for itself.
thread_local const void* current_timer = nullptr;

}  // namespace

RealTimer::~RealTimer() {
  std::array<std::unique_ptr<Timer>, kMaxTimers> running;
  {
    std::lock_guard lock(mutex_);
    running.swap(timers_);
  }
  for (auto& timer : running) {
    if (!timer) continue;
    timer->killed.store(true, std::memory_order_release);
    if (timer->thread.joinable()) timer->thread.join();
  }
}

MmResult RealTimer::caps(TimeCaps& caps) {
  caps.period_min = kPeriodMin;
  caps.period_max = kPeriodMax;
  return kMmNoError;
}

// Sleeps are to absolute deadlines at microsecond precision already, so a
// period needs no system setting; only its range is checked.
MmResult RealTimer::begin_period(uint32_t period_ms) {
  return accepts_period(period_ms) ? kMmNoError : kMmError;
}

MmResult RealTimer::end_period(uint32_t period_ms) {
  return begin_period(period_ms);
}

uint32_t RealTimer::set_event(uint32_t delay_ms, uint32_t,
                              TimerCallbackFn callback, uintptr_t user,
                              uint32_t flags) {
  if (!callback || !accepts_period(delay_ms)) return 0;
  std::unique_ptr<Timer> finished;  // joined outside the lock
  std::unique_lock lock(mutex_);
  auto free_slot = std::find(timers_.begin(), timers_.end(), nullptr);
  if (free_slot == timers_.end()) {
    // Reclaim the slot of a timer that has ended (one-shot, or killed from
    // its own callback).
    free_slot = std::find_if(timers_.begin(), timers_.end(), [](auto& t) {
      return t->killed.load(std::memory_order_acquire);
    });
    if (free_slot == timers_.end()) return 0;
    finished = std::move(*free_slot);
  }
  auto timer = std::make_unique<Timer>();
  timer->id = next_id_++;
  if (next_id_ == 0) next_id_ = 1;
  interval_ms_.store(delay_ms, std::memory_order_relaxed);
  Timer& started = *timer;
  const bool periodic = (flags & kTimePeriodic) != 0;
  timer->thread =
      std::thread([this, &started, delay_ms, callback, user, periodic] {
        run(started, delay_ms, callback, user, periodic);
      });
  *free_slot = std::move(timer);
  const uint32_t id = started.id;
  lock.unlock();
  if (finished && finished->thread.joinable()) finished->thread.join();
  return id;
}

void RealTimer::run(Timer& timer, uint32_t delay_ms, TimerCallbackFn callback,
                    uintptr_t user, bool periodic) {
  name_current_thread("tarvel-timer");
  realtime_.store(make_current_thread_realtime(kTimerPriority),
                  std::memory_order_relaxed);
  current_timer = &timer;
  const int64_t period_us = static_cast<int64_t>(delay_ms) * kUsPerMs;
  int64_t deadline = monotonic_us() + period_us;
  while (!timer.killed.load(std::memory_order_acquire)) {
    const int64_t now = monotonic_us();
    if (now < deadline) {
      sleep_until_us(std::min(deadline, now + kKillCheckUs));
      continue;
    }
    callback(timer.id, 0, user, 0, 0);
    if (!periodic) break;
    deadline += period_us;
    // After a stall, go on from now instead of firing the missed periods
    // back to back: the engine catches up from its own clock anyway.
    const int64_t after = monotonic_us();
    if (deadline < after - period_us) deadline = after;
  }
  timer.killed.store(true, std::memory_order_release);
}

MmResult RealTimer::kill_event(uint32_t timer_id) {
  std::unique_ptr<Timer> killed;
  {
    std::lock_guard lock(mutex_);
    for (auto& timer : timers_) {
      if (!timer || timer->id != timer_id) continue;
      timer->killed.store(true, std::memory_order_release);
      // Killed from its own callback: the loop ends after this call, and
      // the thread is joined when its slot is reused or at destruction.
      if (current_timer == timer.get()) return kMmNoError;
      killed = std::move(timer);
      break;
    }
  }
  if (!killed) return kMmError;
  if (killed->thread.joinable()) killed->thread.join();
  return kMmNoError;
}

int64_t RealTimer::now_us() {
  return monotonic_us();
}

}  // namespace tarvel::system
