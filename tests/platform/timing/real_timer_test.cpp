// The timer thread: absolute deadlines, kill that waits for the callback,
// restart with another interval.
#include "platform/timing/real_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/timing/rt_clock.h"

namespace tarvel::system {
namespace {

struct Recorder {
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  std::atomic<int> calls_after_kill{0};
  std::atomic<bool> killed{false};
  int64_t times[512] = {};
  std::atomic<uint32_t> last_id{0};
  int64_t hold_us = 0;  // how long each call works
};

void record(uint32_t id, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
  auto* r = reinterpret_cast<Recorder*>(user);
  r->inside.store(true);
  if (r->killed.load()) r->calls_after_kill.fetch_add(1);
  const int n = r->calls.load();
  if (n < 512) r->times[n] = monotonic_us();
  r->last_id.store(id);
  if (r->hold_us > 0) sleep_until_us(monotonic_us() + r->hold_us);
  r->calls.fetch_add(1);
  r->inside.store(false);
}

TEST(RealTimer, CapsOfferOneMillisecondAndUp) {
  RealTimer timer;
  TimeCaps caps{};
  ASSERT_EQ(timer.caps(caps), kMmNoError);
  EXPECT_EQ(caps.period_min, 1u);
  EXPECT_GE(caps.period_max, 1000u);
  EXPECT_EQ(timer.begin_period(1), kMmNoError);
  EXPECT_EQ(timer.end_period(1), kMmNoError);
  EXPECT_NE(timer.begin_period(0), kMmNoError);
}

// Sleeping to absolute deadlines: call k never comes before start + k
// intervals, and a slow callback does not push the later calls back.
TEST(RealTimer, CallsFallOnAbsoluteDeadlinesThatDoNotDrift) {
  RealTimer timer;
  Recorder r;
  r.hold_us = 1500;  // a callback that takes a good part of the interval
  constexpr uint32_t kIntervalMs = 3;
  const int64_t start = monotonic_us();
  const uint32_t id = timer.set_event(
      kIntervalMs, 1, record, reinterpret_cast<uintptr_t>(&r), kTimePeriodic);
  ASSERT_NE(id, 0u);
  while (r.calls.load() < 60)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(timer.kill_event(id), kMmNoError);
  for (int k = 0; k < 60; ++k)
    EXPECT_GE(r.times[k] - start, (k + 1) * kIntervalMs * 1000 - 100) << k;
  // Drift would add the callback's own time to each period; the 60th call
  // must still be close to its deadline (a loose bound, for loaded
  // machines).
  EXPECT_LT(r.times[59] - start, 60 * kIntervalMs * 1000 + 60 * 1500 / 2);
  EXPECT_EQ(r.last_id.load(), id);
}

TEST(RealTimer, WhenKillReturnsTheCallbackHasFinishedAndNeverRunsAgain) {
  RealTimer timer;
  Recorder r;
  r.hold_us = 2000;
  const uint32_t id = timer.set_event(
      1, 1, record, reinterpret_cast<uintptr_t>(&r), kTimePeriodic);
  while (r.calls.load() < 3) std::this_thread::yield();
  // Kill while a call is most likely running.
  while (!r.inside.load()) std::this_thread::yield();
  ASSERT_EQ(timer.kill_event(id), kMmNoError);
  EXPECT_FALSE(r.inside.load());
  r.killed.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(r.calls_after_kill.load(), 0);
  EXPECT_NE(timer.kill_event(id), kMmNoError);  // already gone
}

// The MIDI Setup dialog kills the timer and starts one with the new
// interval; the interval the output latency follows changes with it.
TEST(RealTimer, ARestartWithAnotherIntervalRunsAtTheNewInterval) {
  RealTimer timer;
  Recorder first, second;
  const uint32_t a = timer.set_event(
      6, 1, record, reinterpret_cast<uintptr_t>(&first), kTimePeriodic);
  EXPECT_EQ(timer.interval_ms(), 6u);
  while (first.calls.load() < 2) std::this_thread::yield();
  ASSERT_EQ(timer.kill_event(a), kMmNoError);
  const uint32_t b = timer.set_event(
      1, 1, record, reinterpret_cast<uintptr_t>(&second), kTimePeriodic);
  EXPECT_NE(a, b);
  EXPECT_EQ(timer.interval_ms(), 1u);
  while (second.calls.load() < 20) std::this_thread::yield();
  ASSERT_EQ(timer.kill_event(b), kMmNoError);
  EXPECT_EQ(second.last_id.load(), b);
}

struct SelfKiller {
  RealTimer* timer;
  std::atomic<uint32_t> id{0};
  std::atomic<int> calls{0};
};

void kill_myself(uint32_t id, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
  auto* s = reinterpret_cast<SelfKiller*>(user);
  s->calls.fetch_add(1);
  s->timer->kill_event(id);
}

TEST(RealTimer, ACallbackThatKillsItsOwnTimerIsItsLastCall) {
  RealTimer timer;
  SelfKiller s{&timer};
  s.id = timer.set_event(1, 1, kill_myself, reinterpret_cast<uintptr_t>(&s),
                         kTimePeriodic);
  while (s.calls.load() < 1) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(s.calls.load(), 1);
}

TEST(RealTimer, AOneShotTimerFiresOnce) {
  RealTimer timer;
  Recorder r;
  const uint32_t id =
      timer.set_event(2, 1, record, reinterpret_cast<uintptr_t>(&r), 0);
  ASSERT_NE(id, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(r.calls.load(), 1);
}

TEST(RealTimer, RefusesAnIntervalOutsideItsCaps) {
  RealTimer timer;
  Recorder r;
  EXPECT_EQ(timer.set_event(0, 1, record, reinterpret_cast<uintptr_t>(&r),
                            kTimePeriodic),
            0u);
}

TEST(RealTimer, NowIsTheMonotonicClock) {
  RealTimer timer;
  const int64_t before = monotonic_us();
  const int64_t now = timer.now_us();
  EXPECT_GE(now, before);
  EXPECT_LT(now - before, 100000);
}

}  // namespace
}  // namespace tarvel::system
