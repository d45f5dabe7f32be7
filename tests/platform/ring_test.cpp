// The lock-free rings the thread hand-overs go through: the engine's input
// queue and sync mailbox, the window's mailbox, the output queues, and the
// JACK test peer's recorder and player.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/lock_free_ring.h"

namespace tarvel {
namespace {

// What the cases below need from either ring, and how many values a ring
// of four slots holds: the single-producer ring keeps one slot free, the
// multi-producer ring uses all four.
template <typename Ring, std::size_t Holds>
struct RingOfFour {
  using Type = Ring;
  static constexpr std::size_t kHolds = Holds;
};

template <typename Kind>
class AnyRing : public ::testing::Test {
 protected:
  typename Kind::Type ring;
  static constexpr int kHolds = static_cast<int>(Kind::kHolds);

  std::vector<int> drain() {
    std::vector<int> values;
    while (const int* value = ring.front()) {
      values.push_back(*value);
      ring.pop();
    }
    return values;
  }
};

using RingKinds = ::testing::Types<RingOfFour<SpscRing<int, 4>, 3>,
                                   RingOfFour<MpscRing<int, 4>, 4>>;
class RingKindNames {
 public:
  template <typename Kind>
  static std::string GetName(int index) {
    return index == 0 ? "OneProducer" : "ManyProducers";
  }
};
TYPED_TEST_SUITE(AnyRing, RingKinds, RingKindNames);

TYPED_TEST(AnyRing, ValuesComeOutInTheOrderTheyWentIn) {
  EXPECT_EQ(this->ring.front(), nullptr);
  for (int i = 0; i < this->kHolds; ++i) ASSERT_TRUE(this->ring.try_push(i));
  std::vector<int> expected;
  for (int i = 0; i < this->kHolds; ++i) expected.push_back(i);
  EXPECT_EQ(this->drain(), expected);
  EXPECT_EQ(this->ring.front(), nullptr);
}

TYPED_TEST(AnyRing, AFullRingDropsTheNewestValueAndTakesMoreOnceOneIsTaken) {
  for (int i = 0; i < this->kHolds; ++i) ASSERT_TRUE(this->ring.try_push(i));
  EXPECT_FALSE(this->ring.try_push(99));
  ASSERT_NE(this->ring.front(), nullptr);
  EXPECT_EQ(*this->ring.front(), 0);
  this->ring.pop();
  EXPECT_TRUE(this->ring.try_push(100));
  EXPECT_FALSE(this->ring.try_push(101));
  std::vector<int> expected;
  for (int i = 1; i < this->kHolds; ++i) expected.push_back(i);
  expected.push_back(100);
  EXPECT_EQ(this->drain(), expected);
}

// Every fill level at every offset into the slots.
TYPED_TEST(AnyRing, WrapsAroundManyTimesWithoutLosingAValue) {
  int next_in = 0;
  int next_out = 0;
  for (int round = 0; round < 1000; ++round) {
    const int fill = 1 + round % this->kHolds;
    for (int i = 0; i < fill; ++i) ASSERT_TRUE(this->ring.try_push(next_in++));
    for (int i = 0; i < fill; ++i) {
      ASSERT_NE(this->ring.front(), nullptr) << round;
      ASSERT_EQ(*this->ring.front(), next_out++) << round;
      this->ring.pop();
    }
    ASSERT_EQ(this->ring.front(), nullptr) << round;
  }
}

TYPED_TEST(AnyRing, AResetRingIsEmptyAndHoldsAsMuchAsANewOne) {
  ASSERT_TRUE(this->ring.try_push(1));
  ASSERT_TRUE(this->ring.try_push(2));
  this->ring.pop();
  this->ring.reset();
  EXPECT_EQ(this->ring.front(), nullptr);
  for (int i = 0; i < this->kHolds; ++i) ASSERT_TRUE(this->ring.try_push(i));
  EXPECT_FALSE(this->ring.try_push(99));
  EXPECT_EQ(this->drain().front(), 0);
}

// The index logic alone, over storage the caller keeps (the engine's input
// queue publishes its slots, so their use is part of what it shows).
TEST(SpscIndexes, EachValueGoesIntoTheSlotAfterTheLastOneStartingAtSlotOne) {
  SpscIndexes<8> indexes;
  for (std::size_t expected : {1u, 2u, 3u}) {
    ASSERT_EQ(indexes.write_slot(), expected);
    indexes.commit_write();
  }
  EXPECT_EQ(indexes.read_slot(), 1u);
  indexes.commit_read();
  EXPECT_EQ(indexes.read_slot(), 2u);
  // Round the end of the slots, back to slot 0.
  for (std::size_t expected : {4u, 5u, 6u, 7u, 0u}) {
    ASSERT_EQ(indexes.write_slot(), expected);
    indexes.commit_write();
  }
  EXPECT_EQ(indexes.write_slot(), indexes.kNoSlot);  // seven wait
  indexes.reset();
  EXPECT_EQ(indexes.read_slot(), indexes.kNoSlot);
  EXPECT_EQ(indexes.write_slot(), 1u);
}

TEST(SpscIndexes, RoomIsHowManyMoreValuesFitAtEveryFillAndAcrossTheWrap) {
  SpscIndexes<8> indexes;
  EXPECT_EQ(indexes.room(), 7u);
  for (std::size_t stored = 1; stored <= 7; ++stored) {
    indexes.commit_write();
    EXPECT_EQ(indexes.room(), 7u - stored);
    EXPECT_EQ(indexes.waiting(), stored);
  }
  while (indexes.read_slot() != indexes.kNoSlot) indexes.commit_read();
  for (int i = 0; i < 1000; ++i) {
    indexes.commit_write();
    ASSERT_EQ(indexes.room(), 6u);
    indexes.commit_read();
    ASSERT_EQ(indexes.room(), 7u);
  }
}

// The engine's sync mailbox tells its producer by an empty ring that the
// consumer has finished with everything handed over, so a value looked at
// but not yet popped still counts.
TEST(SpscRing, IsEmptyOnlyOnceTheConsumerPoppedEveryValue) {
  SpscRing<int, 4> ring;
  EXPECT_TRUE(ring.empty());
  ASSERT_TRUE(ring.try_push(1));
  ASSERT_TRUE(ring.try_push(2));
  EXPECT_FALSE(ring.empty());
  ASSERT_NE(ring.front(), nullptr);
  ring.pop();
  ASSERT_NE(ring.front(), nullptr);
  EXPECT_FALSE(ring.empty());
  ring.pop();
  EXPECT_TRUE(ring.empty());
}

// A value that is torn (half written when the consumer reads it) or read
// twice breaks the pair or the order.
struct Pair {
  uint32_t value = 0;
  uint32_t check = ~0u;
};

TEST(SpscRing, AProducerAndAConsumerOnTwoThreadsSeeEveryValueOnceInOrder) {
  SpscRing<Pair, 64> ring;
  constexpr uint32_t kCount = 200000;
  std::thread producer([&] {
    for (uint32_t i = 1; i <= kCount; ++i)
      while (!ring.try_push(Pair{i, ~i})) std::this_thread::yield();
  });
  for (uint32_t expected = 1; expected <= kCount;) {
    if (const Pair* pair = ring.front()) {
      ASSERT_EQ(pair->value, expected);
      ASSERT_EQ(pair->check, ~expected);
      ring.pop();
      ++expected;
    }
  }
  producer.join();
  EXPECT_EQ(ring.front(), nullptr);
}

// Each producer's values stay in its own order, and none is lost or torn
// while the consumer drains concurrently.
TEST(MpscRing, SeveralProducersLoseNothingAndKeepEachProducersOrder) {
  constexpr uint32_t kProducers = 4;
  constexpr uint32_t kEach = 20000;
  MpscRing<Pair, 64> ring;
  std::atomic<bool> go{false};
  std::vector<std::thread> producers;
  for (uint32_t p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      while (!go.load()) std::this_thread::yield();
      for (uint32_t i = 0; i < kEach; ++i) {
        const uint32_t value = (p << 24) | i;
        while (!ring.try_push(Pair{value, ~value})) std::this_thread::yield();
      }
    });
  }
  go.store(true);
  std::vector<uint32_t> next(kProducers, 0);
  for (uint32_t received = 0; received < kProducers * kEach;) {
    const Pair* pair = ring.front();
    if (!pair) continue;
    ASSERT_EQ(pair->check, ~pair->value);
    const uint32_t producer = pair->value >> 24;
    ASSERT_LT(producer, kProducers);
    ASSERT_EQ(pair->value & 0xFFFFFF, next[producer]);
    ++next[producer];
    ring.pop();
    ++received;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(ring.front(), nullptr);
}

// A ring that can never fill (it has room for every value the test pushes)
// must take every push, however the producers and the consumer interleave:
// a producer overtaken between reading the two positions must not take the
// ring for full. The overtaking is rare, so the race runs several rounds.
TEST(MpscRing, ARingThatCannotFillNeverRefusesAPushFromContendingProducers) {
  constexpr uint32_t kProducers = 4;
  constexpr uint32_t kEach = 30000;
  constexpr int kRounds = 8;
  static MpscRing<uint32_t, 1u << 17> ring;
  static_assert(kProducers * kEach < (1u << 17));
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<uint32_t> refused{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < kProducers; ++p) {
      producers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (uint32_t i = 0; i < kEach; ++i)
          if (!ring.try_push(i)) refused.fetch_add(1);
      });
    }
    go.store(true);
    uint32_t received = 0;
    while (received + refused.load() < kProducers * kEach) {
      if (ring.front()) {
        ring.pop();
        ++received;
      }
    }
    for (auto& t : producers) t.join();
    ASSERT_EQ(refused.load(), 0u) << "round " << round;
    ASSERT_EQ(ring.front(), nullptr);
  }
}

}  // namespace
}  // namespace tarvel
