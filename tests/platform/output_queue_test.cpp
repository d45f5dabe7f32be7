// Delivery times of the output queue: due time plus latency, in the order
// sent.
#include "platform/system/output_queue.h"

#include <gtest/gtest.h>

#include "platform/system/output_latency.h"
#include "platform/system/short_message.h"

namespace tarvel::system {
namespace {

constexpr int64_t kLatency = 8000;

struct Delivered {
  uint32_t message;
  int64_t delivery_us;
};

std::vector<Delivered> drain(OutputQueue& queue, int64_t latency = kLatency) {
  std::vector<Delivered> out;
  uint32_t message;
  int64_t delivery;
  while (queue.peek(latency, message, delivery)) {
    out.push_back({message, delivery});
    queue.pop(delivery);
  }
  return out;
}

TEST(OutputQueue, EachMessageIsDeliveredAtItsDueTimePlusTheLatency) {
  OutputQueue queue;
  queue.push(0x403C90, 1000);
  queue.push(0x003C90, 126000);
  const auto out = drain(queue);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].message, 0x403C90u);
  EXPECT_EQ(out[0].delivery_us, 1000 + kLatency);
  EXPECT_EQ(out[1].delivery_us, 126000 + kLatency);
}

// A flush sent from the window thread carries "now", which can be earlier
// than the due time of a note the timer thread sent just before; it must
// not overtake that note.
TEST(OutputQueue, AMessageDueEarlierThanTheOneBeforeItWaitsForIt) {
  OutputQueue queue;
  queue.push(0x403C90, 50000);  // note on, due late in the interval
  queue.push(0x003C90, 44000);  // flush note-off, sent at once
  queue.push(0x403E90, 60000);
  const auto out = drain(queue);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].delivery_us, 50000 + kLatency);
  EXPECT_EQ(out[1].delivery_us, 50000 + kLatency);
  EXPECT_EQ(out[2].delivery_us, 60000 + kLatency);
}

TEST(OutputQueue, TheOrderHoldsAcrossSeparateDrains) {
  OutputQueue queue;
  queue.push(1, 10000);
  EXPECT_EQ(drain(queue)[0].delivery_us, 10000 + kLatency);
  queue.push(2, 2000);
  EXPECT_EQ(drain(queue)[0].delivery_us, 10000 + kLatency);
}

TEST(OutputQueue, AResetForgetsWaitingMessagesAndTheLastDelivery) {
  OutputQueue queue;
  queue.push(1, 90000);
  drain(queue);
  queue.push(2, 95000);
  queue.reset();
  EXPECT_TRUE(drain(queue).empty());
  queue.push(3, 1000);
  EXPECT_EQ(drain(queue)[0].delivery_us, 1000 + kLatency);
}

// The MIDI Setup dialog changes the timer interval while the arpeggio
// plays, and the latency follows the interval.
TEST(OutputQueue, ALongerLatencyAppliesAtOnceAShorterOneAfterAPause) {
  OutputQueue queue;
  uint32_t message;
  int64_t delivery;
  auto next = [&](int64_t due, int64_t latency) {
    queue.push(1, due);
    EXPECT_TRUE(queue.peek(latency, message, delivery));
    queue.pop(delivery);
    return delivery - due;
  };
  EXPECT_EQ(next(0, 8000), 8000);
  EXPECT_EQ(next(125000, 22000), 22000);  // longer: at once
  EXPECT_EQ(next(250000, 8000), 22000);   // shorter: steps keep their grid
  EXPECT_EQ(next(375000, 3000), 22000);
  const int64_t after_pause =
      375000 + OutputQueue::kPauseBeforeShorterLatencyUs + 1;
  EXPECT_EQ(next(after_pause, 3000), 3000);
}

TEST(OutputQueue, AFullQueueRefusesTheNewestMessage) {
  OutputQueue queue;
  for (std::size_t i = 0; i < OutputQueue::kCapacity; ++i)
    ASSERT_TRUE(queue.push(static_cast<uint32_t>(i), 0));
  EXPECT_FALSE(queue.push(0xFFFF, 0));
  EXPECT_EQ(drain(queue).size(), OutputQueue::kCapacity);
}

TEST(OutputLatency, IsTheEnginesLagPlusTheDriversNeedPlusAMargin) {
  constexpr int64_t kFixed = kEngineStepUs + kLatencyMarginUs;
  struct Case {
    uint32_t interval_ms;
    int64_t extra_us;
    int64_t expected_us;
  };
  const Case cases[] = {
      {1, 0, 1000 + kFixed},
      {6, 0, 6000 + kFixed},
      {6, 5333, 6000 + 5333 + kFixed},
      {20, 0, 20000 + kFixed},
      // No timer started yet: the default interval.
      {0, 0, kDefaultIntervalMs * 1000 + kFixed},
      // A long one-shot timer must not delay the output by seconds.
      {5000, 0, kLongestIntervalMs * 1000 + kFixed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(output_latency_us(c.interval_ms, c.extra_us), c.expected_us)
        << c.interval_ms << " ms";
}

TEST(ShortMessage, LengthFollowsTheStatusByte) {
  struct Case {
    uint8_t status;
    std::size_t length;
  };
  const Case cases[] = {
      {0x3C, 0}, {0x80, 3}, {0x9F, 3}, {0xA0, 3}, {0xB5, 3}, {0xC0, 2},
      {0xDF, 2}, {0xE0, 3}, {0xF0, 0}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2},
      {0xF4, 0}, {0xF6, 1}, {0xF7, 0}, {0xF8, 1}, {0xF9, 0}, {0xFA, 1},
      {0xFB, 1}, {0xFC, 1}, {0xFD, 0}, {0xFE, 1}, {0xFF, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(short_message_length(c.status), c.length)
        << std::hex << int(c.status);
}

TEST(ShortMessage, PackingKeepsStatusThenDataBytesAndRefusesSysEx) {
  const uint8_t note_on[] = {0x91, 60, 100};
  EXPECT_EQ(pack_short_message(note_on, 3), 0x643C91u);
  const uint8_t clock[] = {0xF8};
  EXPECT_EQ(pack_short_message(clock, 1), 0xF8u);
  const uint8_t song_position[] = {0xF2, 0x10, 0x02};
  EXPECT_EQ(pack_short_message(song_position, 3), 0x0210F2u);
  const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0xF7};
  EXPECT_EQ(pack_short_message(sysex, 4), 0u);
  EXPECT_EQ(pack_short_message(note_on, 2), 0u);  // cut short

  uint8_t bytes[3];
  EXPECT_EQ(unpack_short_message(0x643C91, bytes), 3u);
  EXPECT_EQ(bytes[0], 0x91);
  EXPECT_EQ(bytes[1], 60);
  EXPECT_EQ(bytes[2], 100);
  EXPECT_EQ(unpack_short_message(0x05C2, bytes), 2u);
  EXPECT_EQ(unpack_short_message(0x7EF0, bytes), 0u);
}

}  // namespace
}  // namespace tarvel::system
