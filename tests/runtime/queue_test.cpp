// The input ring between the input thread and the timer thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/midi_in_queue.h"

namespace tarvel {
namespace {

class Queue : public ::testing::Test {
 protected:
  void SetUp() override { queue.attach(storage); }
  uint32_t storage[MidiInQueue::kSize] = {};
  MidiInQueue queue;
};

TEST_F(Queue, KeepsArrivalOrderAndTheFullMessage) {
  EXPECT_TRUE(queue.is_empty());
  queue.push(0x7F403C90u);
  queue.push(2);
  ASSERT_FALSE(queue.is_empty());
  EXPECT_EQ(queue.pop(), 0x7F403C90u);
  EXPECT_EQ(queue.pop(), 2u);
  EXPECT_TRUE(queue.is_empty());
}

TEST_F(Queue, FirstMessageGoesIntoSlotOne) {
  queue.push(0xABCDu);
  EXPECT_EQ(storage[1], 0xABCDu);
  EXPECT_EQ(storage[0], 0u);
}

TEST_F(Queue, HoldsAt255AndDropsTheNewestUntilOneIsTaken) {
  for (uint32_t i = 1; i <= 256; ++i) queue.push(i);
  std::vector<uint32_t> taken;
  taken.push_back(queue.pop());
  queue.push(1000);  // accepted: a slot is free again
  queue.push(1001);  // dropped
  while (!queue.is_empty()) taken.push_back(queue.pop());
  ASSERT_EQ(taken.size(), 256u);
  for (uint32_t i = 0; i < 255; ++i) EXPECT_EQ(taken[i], i + 1);
  EXPECT_EQ(taken[255], 1000u);
}

TEST_F(Queue, RoomIsHowManyMorePushTakesAndTakenCountsThePops) {
  EXPECT_EQ(queue.room(), 255u);
  for (uint32_t i = 1; i <= 300; ++i) {
    queue.push(i);
    EXPECT_EQ(queue.room(), i < 255 ? 255u - i : 0u) << i;
  }
  const uint32_t taken_before = queue.taken();
  queue.pop();
  queue.pop();
  EXPECT_EQ(queue.room(), 2u);
  EXPECT_EQ(queue.taken() - taken_before, 2u);
  // Across the wrap of the indexes too.
  while (!queue.is_empty()) queue.pop();
  for (uint32_t i = 0; i < 1000; ++i) {
    queue.push(i);
    ASSERT_EQ(queue.room(), 254u);
    queue.pop();
    ASSERT_EQ(queue.room(), 255u);
  }
}

TEST_F(Queue, WrapsAroundTheRingMoreThanOnce) {
  for (uint32_t i = 0; i < 1000; ++i) {
    queue.push(i);
    queue.push(i + 50000);
    ASSERT_EQ(queue.pop(), i);
    ASSERT_EQ(queue.pop(), i + 50000);
  }
  EXPECT_TRUE(queue.is_empty());
}

TEST_F(Queue, DetachedQueueDropsAndStaysEmpty) {
  queue.detach();
  queue.push(5);
  EXPECT_TRUE(queue.is_empty());
}

// One producer, one consumer: every message arrives once, in order, with
// the drops only at the producer's side when the ring is full.
TEST_F(Queue, ProducerAndConsumerThreadsNeverSeeATornOrRepeatedMessage) {
  constexpr uint32_t kMessages = 200000;
  // The end is told beside the ring: a full ring may drop any message.
  std::atomic<bool> producer_done{false};
  std::thread producer([&] {
    for (uint32_t i = 1; i <= kMessages; ++i) {
      queue.push(i);
      if (i % 64 == 0) std::this_thread::yield();
    }
    producer_done.store(true, std::memory_order_release);
  });
  uint32_t last = 0;
  uint32_t received = 0;
  for (;;) {
    const bool done = producer_done.load(std::memory_order_acquire);
    while (!queue.is_empty()) {
      const uint32_t m = queue.pop();
      ASSERT_GT(m, last);
      last = m;
      ++received;
    }
    if (done) break;
    std::this_thread::yield();
  }
  producer.join();
  EXPECT_LE(last, kMessages);
  EXPECT_GT(received, 0u);
}

}  // namespace
}  // namespace tarvel
