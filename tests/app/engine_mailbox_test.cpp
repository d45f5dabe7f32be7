/*
 * Checks the mailbox that passes numbered messages to a reader: post puts one in and returns false
 * when there is no room, and take returns the oldest or nothing. The tests cover order, a full
 * mailbox and several threads posting at once.
 */
#include "app/engine_mailbox.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace tarvel {
namespace {

TEST(EngineMailbox, MessagesComeOutInTheOrderPosted) {
  EngineMailbox mailbox;
  EXPECT_FALSE(mailbox.take());
  mailbox.post(1025);
  mailbox.post(1026);
  EXPECT_EQ(mailbox.take(), 1025u);
  EXPECT_EQ(mailbox.take(), 1026u);
  EXPECT_FALSE(mailbox.take());
}

TEST(EngineMailbox, AFullMailboxDropsTheNewestAndTakesMoreOnceRead) {
  EngineMailbox mailbox;
  for (uint32_t i = 0; i < EngineMailbox::kCapacity; ++i)
    ASSERT_TRUE(mailbox.post(i));
  EXPECT_FALSE(mailbox.post(999));
  // Message 0 differs from an empty mailbox because take returns an optional; reading it frees the
  // one place that 1000 then takes.
  EXPECT_EQ(mailbox.take(), 0u);
  EXPECT_TRUE(mailbox.post(1000));
  uint32_t last = 0;
  while (auto msg = mailbox.take()) last = *msg;
  EXPECT_EQ(last, 1000u);
}

TEST(EngineMailbox, PostsFromSeveralThreadsAreAllDelivered) {
  EngineMailbox mailbox;
  constexpr uint32_t kPerThread = 5000;
  constexpr uint32_t kThreads = 4;
  std::vector<std::thread> posters;
  for (uint32_t t = 0; t < kThreads; ++t) {
    posters.emplace_back([&mailbox, t] {
      for (uint32_t i = 0; i < kPerThread; ++i) {
        while (!mailbox.post(t * kPerThread + i)) std::this_thread::yield();
      }
    });
  }
  std::set<uint32_t> seen;
  std::vector<int64_t> last_of_thread(kThreads, -1);
  // Reading goes on while the threads post. They retry when the mailbox is full, so joining them
  // first could wait forever.
  while (seen.size() < kThreads * kPerThread) {
    if (auto msg = mailbox.take()) {
      const uint32_t thread = *msg / kPerThread;
      // Each thread's messages keep their order.
      EXPECT_GT(static_cast<int64_t>(*msg), last_of_thread[thread]);
      last_of_thread[thread] = *msg;
      EXPECT_TRUE(seen.insert(*msg).second);
    }
  }
  for (auto& poster : posters) poster.join();
  EXPECT_FALSE(mailbox.take());
}

}  // namespace
}  // namespace tarvel
