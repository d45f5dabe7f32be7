/*
 * Puts the Linux clock, scheduling and semaphore calls behind plain microsecond counts. Deadlines
 * are absolute CLOCK_MONOTONIC times, so monotonic_us() plus a distance can go straight to
 * sleep_until_us() or WakeSignal::wait_until().
 */
#include "platform/timing/rt_clock.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cerrno>

#include "platform/time_units.h"

namespace tarvel::system {
namespace {

timespec to_timespec(int64_t us) noexcept {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(us / kUsPerSecond);
  // The remainder keeps tv_nsec under one second, as the system calls require: 2500000 us becomes
  // 2 s and 500000000 ns.
  ts.tv_nsec = static_cast<long>((us % kUsPerSecond) * kNsPerUs);
  return ts;
}

}  // namespace

int64_t monotonic_us() noexcept {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kUsPerSecond + ts.tv_nsec / kNsPerUs;
}

void sleep_until_us(int64_t deadline_us) noexcept {
  const timespec deadline = to_timespec(deadline_us);
  // A signal may cut the sleep short; since the deadline is absolute, starting again does not
  // lengthen it.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) ==
         EINTR) {
  }
}

bool make_current_thread_realtime(int priority) noexcept {
  sched_param param{};
  param.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

WakeSignal::WakeSignal() noexcept {
  sem_init(&semaphore_, 0, 0);
}

WakeSignal::~WakeSignal() {
  sem_destroy(&semaphore_);
}

void WakeSignal::post() noexcept {
  sem_post(&semaphore_);
}

void WakeSignal::wait_until(int64_t deadline_us) noexcept {
  if (deadline_us < 0) {
    while (sem_wait(&semaphore_) == -1 && errno == EINTR) {
    }
  } else {
    const timespec deadline = to_timespec(deadline_us);
    // A timeout also returns -1, but with ETIMEDOUT, which ends the loop.
    while (sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &deadline) == -1 &&
           errno == EINTR) {
    }
  }
  // One wake-up serves every post made so far.
  while (sem_trywait(&semaphore_) == 0) {
  }
}

}  // namespace tarvel::system
