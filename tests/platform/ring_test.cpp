// The lock-free rings under the output queues and the JACK input.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/system/mpsc_ring.h"
#include "platform/system/spsc_ring.h"

namespace tarvel::system {
namespace {

TEST(MpscRing, ValuesComeOutInTheOrderTheyWentIn) {
  MpscRing<int, 8> ring;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ring.try_push(i));
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(ring.front(), nullptr);
    EXPECT_EQ(*ring.front(), i);
    ring.pop();
  }
  EXPECT_EQ(ring.front(), nullptr);
}

TEST(MpscRing, AFullRingDropsTheNewestValueAndKeepsTheRest) {
  MpscRing<int, 4> ring;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(ring.try_push(i));
  EXPECT_FALSE(ring.try_push(99));
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(ring.front(), nullptr);
    EXPECT_EQ(*ring.front(), i);
    ring.pop();
  }
  EXPECT_TRUE(ring.try_push(5));
  EXPECT_EQ(*ring.front(), 5);
}

TEST(MpscRing, WrapsAroundManyTimesWithoutLosingAValue) {
  MpscRing<int, 4> ring;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(ring.try_push(i));
    ASSERT_TRUE(ring.try_push(i + 1));
    EXPECT_EQ(*ring.front(), i);
    ring.pop();
    EXPECT_EQ(*ring.front(), i + 1);
    ring.pop();
  }
}

// Each pusher's values stay in its own order, and none is lost while the
// consumer drains concurrently.
TEST(MpscRing, SeveralPushersLoseNothingAndKeepEachPushersOrder) {
  constexpr int kPushers = 4;
  constexpr int kEach = 20000;
  MpscRing<uint32_t, 256> ring;
  std::atomic<bool> go{false};
  std::vector<std::thread> pushers;
  for (uint32_t p = 0; p < kPushers; ++p) {
    pushers.emplace_back([&, p] {
      while (!go.load()) {
      }
      for (uint32_t i = 0; i < kEach; ++i)
        while (!ring.try_push((p << 24) | i)) std::this_thread::yield();
    });
  }
  go.store(true);
  std::vector<uint32_t> next(kPushers, 0);
  int received = 0;
  while (received < kPushers * kEach) {
    const uint32_t* value = ring.front();
    if (!value) continue;
    const uint32_t pusher = *value >> 24;
    ASSERT_LT(pusher, static_cast<uint32_t>(kPushers));
    EXPECT_EQ(*value & 0xFFFFFF, next[pusher]);
    next[pusher] = (*value & 0xFFFFFF) + 1;
    ring.pop();
    ++received;
  }
  for (auto& t : pushers) t.join();
  EXPECT_EQ(ring.front(), nullptr);
}

TEST(SpscRing, OneSlotStaysFreeSoFullAndEmptyDiffer) {
  SpscRing<int, 4> ring;
  EXPECT_EQ(ring.front(), nullptr);
  EXPECT_TRUE(ring.try_push(1));
  EXPECT_TRUE(ring.try_push(2));
  EXPECT_TRUE(ring.try_push(3));
  EXPECT_FALSE(ring.try_push(4));
  EXPECT_EQ(*ring.front(), 1);
  ring.pop();
  EXPECT_TRUE(ring.try_push(4));
  for (int expected : {2, 3, 4}) {
    ASSERT_NE(ring.front(), nullptr);
    EXPECT_EQ(*ring.front(), expected);
    ring.pop();
  }
  EXPECT_EQ(ring.front(), nullptr);
}

TEST(SpscRing, AWriterAndAReaderOnTwoThreadsSeeEveryValueInOrder) {
  SpscRing<int, 64> ring;
  constexpr int kCount = 100000;
  std::thread writer([&] {
    for (int i = 0; i < kCount; ++i)
      while (!ring.try_push(i)) std::this_thread::yield();
  });
  for (int i = 0; i < kCount;) {
    if (const int* value = ring.front()) {
      ASSERT_EQ(*value, i);
      ring.pop();
      ++i;
    }
  }
  writer.join();
}

}  // namespace
}  // namespace tarvel::system
