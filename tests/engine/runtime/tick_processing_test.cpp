// One tick's work: queued input first, then note-offs, then on the 8-tick
// grid the objects' steps; and the flush and device reset beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "engine/tick_guard.h"
#include "engine/tick_scheduler.h"
#include "tests/engine/runtime/engine_fixture.h"

namespace tarvel::testing {
namespace {

// A message with the tick on which it went out.
using TickedMessage = std::pair<int32_t, uint32_t>;

// Starts the engine in SetUp(), then drives it by calling process_tick() with tick numbers of the
// test's choosing. No clock runs between them, so each message can be pinned to an exact tick.
class TickProcessing : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A fatal failure here makes gtest skip the test body, so no test runs on an engine that did
    // not start.
    ASSERT_EQ(start(), 0);
  }

  // Processes ticks first..last as the timer thread would, and reports
  // every message with its tick. `before(t)` runs ahead of tick t.
  template <class Before>
  std::vector<TickedMessage> ticks(int32_t first, int32_t last, Before before) {
    std::vector<TickedMessage> out;
    for (int32_t t = first; t <= last; ++t) {
      before(t);
      // Counted after before(t) has run, so only what process_tick() itself sends is credited to
      // tick t.
      const size_t seen = backend.sent().size();
      process_tick(engine.parts(), t);
      const auto all = backend.sent_messages();
      for (size_t i = seen; i < all.size(); ++i) out.emplace_back(t, all[i]);
    }
    return out;
  }
  std::vector<TickedMessage> ticks(int32_t first, int32_t last) {
    return ticks(first, last, [](int32_t) {});
  }

  // Queues a note-on so that it is routed at the start of tick `at`.
  auto note_at(int32_t at, int key = 60, int velocity = 100) {
    // The lambda is called after note_at() has returned, so it holds its own copies of the
    // arguments. If `at` lies outside the range given to ticks(), no note is queued.
    return [=, this](int32_t t) {
      if (t == at) input(msg(0x90, key, velocity));
    };
  }
};

// The ticks are absolute. With on 96, off 142 and next on 144, the note lasts 46 ticks of a
// 48-tick step.
struct LengthCase {
  int32_t length_mode;
  std::vector<int> rhythms;
  int32_t on_tick;
  int32_t off_tick;
  int32_t next_on_tick;
};

class NoteLength : public TickProcessing,
                   public ::testing::WithParamInterface<LengthCase> {};

TEST_P(NoteLength, NoteOnAndOffFallOnTheTicksOfItsLengthMode) {
  const LengthCase& c = GetParam();
  ArpObject& o = objects[0];
  o.length_mode = c.length_mode;
  // The 48-tick value is on by default. It is cleared so that the case's list alone decides which
  // values are enabled, including none.
  o.use_16 = 0;
  for (int r : c.rhythms) {
    if (r == 48) o.use_16 = 1;
    if (r == 96) o.use_8 = 1;
    if (r == 24) o.use_32 = 1;
  }
  // The range ends on the second note-on, before that note can end, so exactly three messages are
  // expected.
  const auto out = ticks(c.on_tick, c.next_on_tick, note_at(c.on_tick));
  const std::vector<TickedMessage> expected = {
      {c.on_tick, msg(0x90, 60, 100)},
      {c.off_tick, msg(0x90, 60, 0)},
      {c.next_on_tick, msg(0x90, 60, 100)}};
  EXPECT_EQ(out, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NoteLength,
    ::testing::Values(
        // Legato, 48: ends 2 ticks before the next step.
        LengthCase{kLengthLegato, {48}, 96, 142, 144},
        // Very Short: 6 ticks.
        LengthCase{kLengthVeryShort, {48}, 96, 102, 144},
        // Stacato with one value: as Legato.
        LengthCase{kLengthStacato, {48}, 96, 142, 144},
        // Stacato with 24 and... only 24 enabled gives 22-tick notes.
        LengthCase{kLengthStacato, {24}, 96, 118, 120},
        // Legato with no value enabled: 768-tick steps.
        LengthCase{kLengthLegato, {}, 96, 862, 864}));

// With 48 and 96 both enabled a step may take either length, yet the note is always the shorter
// value less 2 ticks: 48 - 2 = 46.
TEST_F(TickProcessing, StacatoNotesLastTheShortestValueWhateverTheStep) {
  objects[0].length_mode = kLengthStacato;
  objects[0].use_8 = 1;  // 48 and 96
  std::vector<TickedMessage> out = ticks(0, 2000, note_at(0));
  int32_t last_on = -1;
  for (const auto& [t, m] : out) {
    // Only one key is held, so a note-off belongs to the latest note-on. The comparison is exact
    // because a note ends before the next one starts.
    if (m == msg(0x90, 60, 100)) last_on = t;
    if (m == msg(0x90, 60, 0)) {
      EXPECT_EQ(t - last_on, 46);
    }
  }
  // Still -1 if no note was ever sent, in which case the loop above would have checked nothing.
  EXPECT_GE(last_on, 0);
}

// With quantize on, the first step waits for a multiple of the enabled value: an arrival on 104
// with 48 enabled waits for 144 = 3 * 48, and one on 144 does not wait at all.
struct QuantizeCase {
  int16_t quantize;
  std::vector<int> rhythms;
  int32_t arrival;
  int32_t first_step;
};

class QuantizeWait : public TickProcessing,
                     public ::testing::WithParamInterface<QuantizeCase> {};

TEST_P(QuantizeWait, FirstStepOfANewChordWaitsForTheGridWhenQuantizeIsOn) {
  const QuantizeCase& c = GetParam();
  data.quantize = c.quantize;
  ArpObject& o = objects[0];
  o.use_16 = 0;
  for (int r : c.rhythms) {
    if (r == 48) o.use_16 = 1;
    if (r == 96) o.use_8 = 1;
    if (r == 192) o.use_4 = 1;
    if (r == 32) o.use_16t = 1;
  }
  // The longest wait among the cases is 184 ticks, from 200 to 384, so 400 ticks leave room for
  // the first note in each of them.
  const auto out = ticks(c.arrival, c.arrival + 400, note_at(c.arrival));
  // Must be fatal, since front() on an empty vector is undefined.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), TickedMessage(c.first_step, msg(0x90, 60, 100)));
}

INSTANTIATE_TEST_SUITE_P(
    Grids, QuantizeWait,
    ::testing::Values(
        QuantizeCase{1, {48}, 104, 144}, QuantizeCase{1, {48}, 144, 144},
        QuantizeCase{1, {96, 192}, 104, 192}, QuantizeCase{1, {192}, 200, 384},
        QuantizeCase{1, {32}, 72, 96},
        // Quantize off: the next multiple of 8.
        QuantizeCase{0, {48}, 104, 104}, QuantizeCase{0, {192}, 97, 104},
        QuantizeCase{0, {48}, 1, 8}));

TEST_F(TickProcessing, OffGridTicksOnlyDrainTheQueueAndEndNotes) {
  ArpObject& o = objects[0];
  ticks(0, 0, note_at(0));  // step on tick 0, countdown 48
  ASSERT_EQ(o.countdown, 48);
  ASSERT_EQ(o.get_off_tick(0), 46);
  for (int32_t t = 1; t <= 7; ++t) {
    // Keys 65 to 71 are all different, so each one adds an entry and the count grows by one per
    // tick.
    input(msg(0x90, 64 + t, 90));
    process_tick(engine.parts(), t);
    EXPECT_EQ(o.countdown, 48) << "tick " << t;
    EXPECT_EQ(o.get_count(), 1 + t) << "tick " << t;  // routed all the same
  }
  EXPECT_EQ(sent(), std::vector<uint32_t>{msg(0x90, 60, 100)});
  // Tick 8 is the next grid tick, and it takes the whole 8 ticks off the countdown at once: 48 - 8
  // = 40.
  process_tick(engine.parts(), 8);
  EXPECT_EQ(o.countdown, 40);
}

TEST_F(TickProcessing, NoteOffPassPrecedesTheStepSoTheSameKeyRestarts) {
  ArpObject& o = objects[0];
  o.length_mode = kLengthLegato;
  // A note that ends on tick 48, the tick of the next step of the same key.
  ticks(0, 0, note_at(0));
  // The note would have ended on tick 46. Moving its end to 48 puts note-off and next step on one
  // tick, where the note-off has to go out first or it would cut the note just restarted.
  o.set_off_tick(0, 48);
  const auto out = ticks(1, 48);
  const std::vector<TickedMessage> expected = {{48, msg(0x90, 60, 0)},
                                               {48, msg(0x90, 60, 100)}};
  EXPECT_EQ(out, expected);
}

TEST_F(TickProcessing, AStepOfAnEntryStillSoundingSwitchesItOffFirst) {
  ArpObject& o = objects[0];
  ticks(0, 0, note_at(0));
  // Tick 1000 is far beyond the range, so the note-off pass never ends this note and the step has
  // to do it.
  o.set_off_tick(0, 1000);  // as left by a rhythm change mid-step
  // The new note is 72, but the note-off must still name 60, the key that is sounding. An entry
  // therefore remembers what it sent rather than working it out again from the current transpose.
  o.transpose = 12;
  const auto out = ticks(1, 48);
  const std::vector<TickedMessage> expected = {{48, msg(0x90, 60, 0)},
                                               {48, msg(0x90, 72, 100)}};
  EXPECT_EQ(out, expected);
  // The step replaces the 1000 with an end of its own: 48 + 46 = 94.
  EXPECT_EQ(o.get_off_tick(0), 94);
}

TEST_F(TickProcessing, AStepSetsPlayedAndInactiveObjectsDoNotStep) {
  objects[1].channel = kInactiveChannel;
  // Put straight into the object, so that it does hold a note and only its inactive channel can
  // keep it from stepping.
  objects[1].add_note(62, 90);
  ticks(0, 0, note_at(0));
  EXPECT_EQ(objects[0].played, 1);
  EXPECT_EQ(objects[1].played, 0);
  EXPECT_EQ(objects[1].countdown, 0);
}

TEST_F(TickProcessing, EveryObjectStepsInArrayOrder) {
  // Channel 3 is queued before channel 1, so output in arrival order would fail the test.
  const auto out = ticks(0, 0, [&](int32_t) {
    input(msg(0x93, 70, 40));
    input(msg(0x91, 50, 60));
  });
  const std::vector<TickedMessage> expected = {{0, msg(0x91, 50, 60)},
                                               {0, msg(0x93, 70, 40)}};
  EXPECT_EQ(out, expected);
}

struct StoppedCase {
  int16_t midi_thru;
  bool passes;
};

// Built on EngineTest rather than TickProcessing, because the test sets midi_thru before it starts
// the engine itself.
class StoppedInput : public EngineTest,
                     public ::testing::WithParamInterface<StoppedCase> {};

TEST_P(StoppedInput, GoesStraightToTheOutputOrNowhere) {
  data.midi_thru = GetParam().midi_thru;
  ASSERT_EQ(start(), 0);
  // The last message has its top byte set, which a short MIDI message does not use. Thru has to
  // pass the 32-bit word unchanged, and in the order received.
  const std::vector<uint32_t> received = {
      msg(0x90, 60, 100),  // an object's channel
      msg(0x95, 61, 100),  // a foreign channel
      msg(0xB0, 64, 127), msg(0x80, 60, 0) | 0x7F000000u};
  for (uint32_t m : received) input(m);
  EXPECT_TRUE(sent().empty());  // nothing before the next clock step
  clock_steps(1);
  EXPECT_EQ(sent(), GetParam().passes ? received : std::vector<uint32_t>{});
  EXPECT_TRUE(objects[0].is_empty());
  EXPECT_EQ(data.tick, 0);
}

INSTANTIATE_TEST_SUITE_P(MidiThru, StoppedInput,
                         ::testing::Values(StoppedCase{1, true},
                                           StoppedCase{0, false}));

using Flush = TickProcessing;

// A flush goes by what is held, not by what sounds: key 60 ended on tick 46 and still gets its
// note-off.
TEST_F(Flush, SendsANoteOffForEveryHeldNoteHighestIndexFirst) {
  ArpObject& o = objects[2];
  ticks(0, 48, [&](int32_t t) {
    if (t != 0) return;
    input(msg(0x92, 60, 100));
    input(msg(0x92, 64, 100));
  });                         // 60 played on tick 0, 64 on tick 48
  input(msg(0x92, 67, 100));  // held, never played
  process_tick(engine.parts(), 49);
  ASSERT_EQ(o.get_count(), 3);
  // The note-off is built from out_note even for an entry that was never played, so the test gives
  // it a known value.
  o.notes[2].out_note = 67;  // what an unplayed entry holds is free
  // An inactive object is passed over: its note stays and no note-off goes out for it.
  objects[3].channel = kInactiveChannel;
  objects[3].add_note(50, 90);
  backend.clear_sent();

  engine.flush();
  EXPECT_EQ(sent(), (std::vector<uint32_t>{msg(0x92, 67, 0), msg(0x92, 64, 0),
                                           msg(0x92, 60, 0)}));
  EXPECT_TRUE(o.is_empty());
  EXPECT_EQ(o.countdown, 0);
  EXPECT_EQ(o.wait_for_grid, 0);
  EXPECT_EQ(objects[3].get_count(), 1);
}

TEST_F(Flush, WithoutAnOutputPortStillEmptiesTheObjects) {
  // SetUp() has already started an engine with an output, so a new one is needed to start without.
  rebuild_engine();
  ASSERT_EQ(start(0, kInIndex), 0);
  objects[0].add_note(60, 100);
  engine.flush();
  EXPECT_TRUE(objects[0].is_empty());
  EXPECT_TRUE(backend.sent().empty());
}

TEST_F(Flush, WaitsForARunningTickAndIsDoneWhenItReturns) {
  objects[0].add_note(60, 100);
  // Holding the guard stands in for a tick in progress, since flush() has to acquire the same
  // guard.
  ASSERT_TRUE(engine.parts().tick_guard.try_acquire());  // a tick is running
  std::atomic<bool> returned{false};
  std::thread window([&] {
    engine.flush();
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // EXPECT rather than ASSERT: returning early would destroy a thread that is still joinable,
  // which terminates the program.
  EXPECT_FALSE(returned);
  EXPECT_EQ(objects[0].get_count(), 1);
  // Has to come before join(), or both threads would wait for each other for ever.
  engine.parts().tick_guard.release();
  window.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(objects[0].is_empty());
}

TEST_F(Flush, AChannelChangeEndsTheNotesOnTheOldChannelWithNoTickBetween) {
  ticks(0, 0, [&](int32_t) { input(msg(0x90, 60, 100)); });
  ASSERT_EQ(objects[0].get_count(), 1);
  backend.clear_sent();
  ASSERT_TRUE(engine.parts().tick_guard.try_acquire());  // a tick is running
  // The flush has to come before the change. The other way round, the note-off would go out on
  // channel 5 and key 60 would sound on over channel 0.
  std::thread window([&] { engine.flush_and_set_channel(0, 5); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(objects[0].channel, 0);  // nothing changes under a tick
  engine.parts().tick_guard.release();
  window.join();
  EXPECT_EQ(objects[0].channel, 5);
  EXPECT_TRUE(objects[0].is_empty());
  EXPECT_EQ(sent(), (std::vector<uint32_t>{msg(0x90, 60, 0)}));
}

TEST_F(TickProcessing, ResetDevicesSendsFiveNeutralMessagesPerChannel) {
  EXPECT_EQ(engine.reset_devices(), 16);
  const auto out = sent();
  ASSERT_EQ(out.size(), 80u);
  for (int n = 0; n < 16; ++n) {
    // Channel n owns messages 5n to 5n + 4, so channel 3 has 15 to 19. They are pitch bend at its
    // centre (64 * 128 = 8192), modulation 0, channel pressure 0, sustain pedal up and All Notes
    // Off.
    const std::vector<uint32_t> channel(out.begin() + 5 * n,
                                        out.begin() + 5 * n + 5);
    EXPECT_EQ(channel,
              (std::vector<uint32_t>{msg(0xE0 + n, 0, 64), msg(0xB0 + n, 1, 0),
                                     msg(0xD0 + n, 0, 0), msg(0xB0 + n, 64, 0),
                                     msg(0xB0 + n, 123, 0)}))
        << "channel " << n;
  }
}

TEST_F(TickProcessing, ResetDevicesWithoutOutputSendsNothing) {
  engine.clean_up();
  // The result counts the channels gone through, not messages sent, so it stays 16 without a port.
  EXPECT_EQ(engine.reset_devices(), 16);
  EXPECT_TRUE(backend.sent().empty());
}

TEST_F(TickProcessing, ATempoChangeMovesNoOffTick) {
  ticks(0, 0, note_at(0));
  const int32_t off = objects[0].get_off_tick(0);
  // Note ends are kept in ticks, not in time. A new tempo changes how soon the tick comes, not its
  // number.
  set_tempo(data, 25000);
  EXPECT_EQ(objects[0].get_off_tick(0), off);
}

}  // namespace
}  // namespace tarvel::testing
