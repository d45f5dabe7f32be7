// The engine's input queue: its published storage, its size, its count of
// taken messages and its detached state. The ring itself is tested with
// the other rings (tests/platform/ring_test.cpp).
#include <gtest/gtest.h>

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

TEST_F(Queue, DetachedQueueDropsAndStaysEmpty) {
  queue.detach();
  queue.push(5);
  EXPECT_TRUE(queue.is_empty());
}

}  // namespace
}  // namespace tarvel
