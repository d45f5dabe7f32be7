// Delivery times of the output queue: due time plus latency, in the order
// sent.
#include "platform/system/output_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/midi_protocol.h"
#include "platform/system/output_latency.h"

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
    ASSERT_TRUE(queue.push(ShortMessage::make(kControlChange, i).packed(), 0));
  EXPECT_FALSE(queue.push(0xFFFF, 0));
  EXPECT_EQ(drain(queue).size(), OutputQueue::kCapacity);
}

// The engine's flush, a Stop and a channel change each end every note the
// engine believes is on; the port sends only those that are.
TEST(OutputQueue, ANoteOffForAKeyThatIsNotSoundingIsLeftOut) {
  OutputQueue queue;
  queue.push(0x003C90, 1000);  // nothing sounds yet
  queue.push(0x403C90, 2000);
  queue.push(0x003C90, 3000);
  queue.push(0x00003C80, 4000);  // a second note-off of the same key
  queue.push(0x003E91, 5000);    // another channel's key, never struck
  const auto out = drain(queue);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].message, 0x403C90u);
  EXPECT_EQ(out[1].message, 0x003C90u);
  EXPECT_EQ(queue.suppressed_count(), 3u);
  EXPECT_TRUE(queue.sounding().silent());
}

// A port about to close: what is queued goes out first, then exactly the
// note-offs of what still sounds, and only then it reports drained.
TEST(OutputQueue, DrainingDeliversTheQueueThenResolvesWhatStillSounds) {
  OutputQueue queue;
  queue.push(0x403C90, 1000);
  queue.push(0x404090, 1000);
  queue.push(0x003C90, 2000);
  queue.push(0x7F40B0, 2000);  // pedal down
  queue.push(0x404393, 3000);
  EXPECT_EQ(drain(queue).size(), 5u);
  queue.push(0x404590, 4000);  // still queued when the close begins
  EXPECT_FALSE(queue.drained());
  queue.begin_drain(1000000);
  const auto out = drain(queue);
  std::vector<uint32_t> messages;
  for (const Delivered& d : out) messages.push_back(d.message);
  EXPECT_EQ(messages, (std::vector<uint32_t>{0x404590, 0x004090, 0x004590,
                                             0x004393, 0x0040B0}));
  for (const Delivered& d : out) EXPECT_GE(d.delivery_us, 4000 + kLatency);
  EXPECT_TRUE(queue.drained());
  EXPECT_TRUE(queue.sounding().silent());
  EXPECT_EQ(queue.resolved_count(), 4u);
}

TEST(OutputQueue, DrainingBringsForwardWhatFallsDueAfterTheDeadline) {
  OutputQueue queue;
  queue.push(0x403C90, 10000);
  queue.push(0x003C90, 900000);  // far in the future
  queue.begin_drain(50000);
  const auto out = drain(queue);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].delivery_us, 10000 + kLatency);
  EXPECT_EQ(out[1].delivery_us, 50000);
  EXPECT_TRUE(queue.drained());
}

TEST(OutputQueue, AReopenedPortHasNothingSoundingAndIsNotDraining) {
  OutputQueue queue;
  queue.push(0x403C90, 1000);
  drain(queue);
  queue.begin_drain(0);
  drain(queue);
  ASSERT_TRUE(queue.drained());
  queue.push(0x404090, 2000);  // sent after the close, never delivered
  queue.reset();
  EXPECT_FALSE(queue.draining());
  EXPECT_FALSE(queue.drained());
  EXPECT_TRUE(queue.sounding().silent());
  queue.push(0x003C90, 3000);  // the engine's late note-off of the old port
  EXPECT_TRUE(drain(queue).empty());
}

TEST(OutputLatency, IsTheEnginesLagPlusTheDriversNeedPlusAMargin) {
  constexpr int64_t kFixed = kClockStepUs + kLatencyMarginUs;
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
      {0, 0, kDefaultTimerIntervalMs * 1000 + kFixed},
      // A long one-shot timer must not delay the output by seconds.
      {5000, 0, kMaxTimerIntervalMs * 1000 + kFixed},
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

TEST(ShortMessage, ReceivedBytesAreTakenOnlyAsAWellFormedMessage) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t packed;  // 0: refused
  };
  const Case cases[] = {
      {"note-on", {0x90, 60, 100}, 0x643C90u},
      {"note-on, key byte 0xC8", {0x90, 0xC8, 100}, 0},
      {"note-on, velocity byte 0x80", {0x90, 60, 0x80}, 0},
      {"note-off, both data bytes high", {0x83, 0xFF, 0xFF}, 0},
      {"controller, value byte 0xE0", {0xB2, 7, 0xE0}, 0},
      {"program change", {0xC4, 12}, 0x0CC4u},
      {"program change, program byte 0x90", {0xC4, 0x90}, 0},
      {"program change with a third byte", {0xC4, 12, 0}, 0},
      {"pitch bend cut short", {0xE0, 0}, 0},
      {"note-on with a fourth byte", {0x90, 60, 100, 0}, 0},
      {"a stray data byte", {0x3C}, 0},
      {"two stray data bytes", {0x3C, 0x40}, 0},
      {"song position", {0xF2, 0x10, 0x02}, 0x0210F2u},
      {"song position, high byte 0x82", {0xF2, 0x10, 0x82}, 0},
      {"song select, byte 0xFF", {0xF3, 0xFF}, 0},
      {"timing clock", {0xF8}, 0xF8u},
      {"timing clock with a data byte", {0xF8, 0x00}, 0},
      {"undefined status", {0xF4}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pack_short_message(c.bytes.data(), c.bytes.size()), c.packed)
        << c.what;
    if (c.packed != 0) {
      EXPECT_TRUE(is_well_formed_short_message(c.packed)) << c.what;
    }
  }
}

TEST(ShortMessage, APackedMessageIsWellFormedOnlyWithDataBytesBelow0x80) {
  struct Case {
    uint32_t message;
    bool well_formed;
  };
  const Case cases[] = {
      {0x643C90u, true}, {0x64C890u, false}, {0x803C90u, false},
      {0x0CC4u, true},   {0x8CC4u, false},   {0xF8u, true},
      {0x0210F2u, true}, {0x8210F2u, false}, {0x3Cu, false},
      {0x0u, false},     {0xF0u, false},     {0x7F7FE0u, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_well_formed_short_message(c.message), c.well_formed)
        << std::hex << c.message;
}

TEST(ShortMessage, OnlySystemExclusiveBytesCountAsSystemExclusive) {
  const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0xF7};
  const uint8_t end_alone[] = {0xF7};
  const uint8_t note_on[] = {0x90, 60, 100};
  EXPECT_TRUE(is_system_exclusive(sysex, sizeof sysex));
  EXPECT_TRUE(is_system_exclusive(end_alone, sizeof end_alone));
  EXPECT_FALSE(is_system_exclusive(note_on, sizeof note_on));
  EXPECT_FALSE(is_system_exclusive(note_on, 0));
}

}  // namespace
}  // namespace tarvel::system
