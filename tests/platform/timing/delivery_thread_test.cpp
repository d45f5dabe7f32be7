// The delivery thread hands each message to its sink at its delivery time,
// in the order sent.
#include "platform/timing/delivery_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvel::system {
namespace {

struct Sink {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, int64_t>> got;  // message, when
  static void take(void* self, uint32_t message) {
    auto* sink = static_cast<Sink*>(self);
    std::lock_guard lock(sink->mutex);
    sink->got.emplace_back(message, monotonic_us());
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return got.size();
  }
};

void wait_for(Sink& sink, std::size_t n) {
  const int64_t limit = monotonic_us() + 5000000;
  while (sink.size() < n && monotonic_us() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(DeliveryThread, NoMessageGoesOutBeforeItsDueTimePlusTheLatency) {
  OutputQueue queue;
  std::atomic<uint32_t> interval{1};
  Sink sink;
  const int64_t latency = output_latency_us(1, 0);
  DeliveryThread delivery(queue, interval, 0, Sink::take, &sink);
  const int64_t base = monotonic_us();
  std::vector<int64_t> due;
  for (int i = 0; i < 10; ++i) {
    due.push_back(base + i * 4000);
    queue.push(0x403C90 + i, due.back());
  }
  wait_for(sink, 10);
  ASSERT_EQ(sink.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(sink.got[i].first, 0x403C90u + i);
    EXPECT_GE(sink.got[i].second, due[i] + latency) << i;
  }
}

// The timer thread sends a note with a due time late in its interval; the
// window thread's flush, sent just after, carries an earlier "now".
TEST(DeliveryThread, AMessageFromAnotherThreadNeverOvertakesOneSentBefore) {
  OutputQueue queue;
  std::atomic<uint32_t> interval{6};
  Sink sink;
  DeliveryThread delivery(queue, interval, 0, Sink::take, &sink);
  constexpr int kRounds = 200;
  std::atomic<int> turn{0};
  std::thread timer_thread([&] {
    for (int i = 0; i < kRounds; ++i) {
      while (turn.load() != 2 * i) std::this_thread::yield();
      queue.push(0x403C90 | (i << 24), monotonic_us() + 3000);
      turn.store(2 * i + 1);
    }
  });
  std::thread window_thread([&] {
    for (int i = 0; i < kRounds; ++i) {
      while (turn.load() != 2 * i + 1) std::this_thread::yield();
      queue.push(0x003C90 | (i << 24), monotonic_us());
      turn.store(2 * i + 2);
    }
  });
  timer_thread.join();
  window_thread.join();
  wait_for(sink, 2 * kRounds);
  ASSERT_EQ(sink.size(), static_cast<std::size_t>(2 * kRounds));
  for (int i = 0; i < 2 * kRounds; ++i) {
    const uint32_t m = sink.got[i].first;
    EXPECT_EQ(static_cast<int>(m >> 24), (i / 2) & 0xFF) << i;
    EXPECT_EQ((m >> 16) & 0xFF, i % 2 == 0 ? 0x40u : 0x00u) << i;
  }
}

// The built-in synthesizer's port closing while a note sounds and another
// waits far in the future: the sleeping thread wakes, sends the waiting
// one by the deadline, ends what sounds, and reports drained.
TEST(DeliveryThread, ADrainWakesTheThreadAndEndsWhatSounds) {
  OutputQueue queue;
  std::atomic<uint32_t> interval{6};
  Sink sink;
  DeliveryThread delivery(queue, interval, 0, Sink::take, &sink);
  queue.push(0x403C90, monotonic_us());
  wait_for(sink, 1);
  queue.push(0x404090, monotonic_us() + 10000000);
  const int64_t deadline = monotonic_us() + 20000;
  queue.begin_drain(deadline);
  wait_for(sink, 4);
  const int64_t limit = monotonic_us() + 5000000;
  while (!queue.drained() && monotonic_us() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(queue.drained());
  std::lock_guard lock(sink.mutex);
  ASSERT_EQ(sink.got.size(), 4u);
  EXPECT_EQ(sink.got[1].first, 0x404090u);
  EXPECT_GE(sink.got[1].second, deadline);
  EXPECT_EQ(sink.got[2].first, 0x003C90u);
  EXPECT_EQ(sink.got[3].first, 0x004090u);
}

TEST(DeliveryThread, StoppingDropsWhatIsNotYetDueAndCallsTheSinkNoMore) {
  OutputQueue queue;
  std::atomic<uint32_t> interval{6};
  Sink sink;
  {
    DeliveryThread delivery(queue, interval, 0, Sink::take, &sink);
    queue.push(0x403C90, monotonic_us() + 10000000);
  }
  EXPECT_EQ(sink.size(), 0u);
}

}  // namespace
}  // namespace tarvel::system
