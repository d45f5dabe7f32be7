// The monotonic clock, absolute sleeps on it, real-time priority and a wake
// signal: what the timer and the delivery threads are made of.
#pragma once

#include <semaphore.h>

#include <cstdint>

namespace tarvel::system {

// Microseconds of CLOCK_MONOTONIC. Any thread.
int64_t monotonic_us() noexcept;

// Sleeps until the monotonic clock reaches deadline_us (absolute, so a
// periodic loop does not drift).
void sleep_until_us(int64_t deadline_us) noexcept;

// Priorities of our threads under SCHED_FIFO: delivery above the timer, so
// a message that falls due is never held up by a tick being computed.
inline constexpr int kTimerPriority = 70;
inline constexpr int kDeliveryPriority = 75;

// Asks for SCHED_FIFO at this priority for the calling thread; false when
// the system refuses (the thread then keeps normal scheduling).
bool make_current_thread_realtime(int priority) noexcept;

// A counting wake-up: post() from any thread, including real-time ones
// (it never blocks); wait_until() on the one thread that sleeps on it.
class WakeSignal {
 public:
  WakeSignal() noexcept;
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void post() noexcept;
  // Returns at a post or when the monotonic clock reaches deadline_us;
  // deadline_us < 0 waits for a post only.
  void wait_until(int64_t deadline_us) noexcept;

 private:
  sem_t semaphore_;
};

}  // namespace tarvel::system
