// Following an external MIDI clock on the sync port: measurement, nudge,
// Start, Continue, Stop, Song Position Pointer, and the window messages.
#include "engine/external_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/engine/runtime/engine_fixture.h"

namespace tarvel::testing {
namespace {

// Each test starts with an output, an input and a separate sync port open, the external clock
// switched on and the engine still stopped, so it takes a Start or Continue plus a clock to set it
// running.
class ExternalSync : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(start(kOutIndex, kInIndex, kSyncIndex), 0);
    // Had the sync device been the same as the input device, on_sync_in would drop every message
    // and the tests below would measure nothing.
    ASSERT_EQ(data.sync_is_input, 0);
    data.external_sync = 1;
  }

  // The tempo a clock measured: what it set, less the nudge it added.
  int32_t measured() const {
    // A measuring clock stores (tempo + nudge) * 27, so the division is exact: 2916 / 27 = 108,
    // and taking away a nudge of -5 gives 113. The result means nothing until a clock has set the
    // increment.
    return data.tick_increment / 27 - engine.parts().sync_state.clock_nudge;
  }

  // A clock at the given time (ms since the test's start).
  void clock_at(double ms) {
    // Time is set in whole microseconds so that periods such as 20.833 ms keep their fraction,
    // which a clock in milliseconds would lose.
    backend.set_time_us(static_cast<int64_t>(kStartMs) * kUsPerMs +
                        static_cast<int64_t>(std::llround(ms * kUsPerMs)));
    sync_input(msg(0xF8));
  }
};

// The first clock after Start has no earlier stamp to measure from, so a fixed 113 stands in for
// the tempo.
TEST_F(ExternalSync, FirstClockAfterStartMeasures113AndSetsIncrement2916) {
  sync_input(msg(0xFA));
  clock_at(0);
  EXPECT_EQ(engine.parts().sync_state.clock_nudge, -5);  // balance was 0
  EXPECT_EQ(data.tick_increment, (113 - 5) * 27);
  EXPECT_EQ(data.tick_increment, 2916);
}

TEST_F(ExternalSync, EachClockCountMeasuresOverItsOwnSpan) {
  sync_input(msg(0xFA));
  // Clock n at these times; each count picks its stamps from the table:
  // 2: clock 2 - clock 1; 3 and 4: clock 3 - clock 1; 5 to 8: clock 5 -
  // clock 1; from 9: now - the stamp eight clocks back.
  const double times[] = {0, 10, 50, 60, 100, 110, 150, 160, 200, 210, 300};
  // One clock is 1/24 of a beat, so the tempo is 2500 * periods / span in ms. Clock 2 gives 2500 /
  // 10 = 250, clock 3 gives 5000 / 50 = 100 and clock 5 gives 10000 / 100 = 100. Clock 11 looks
  // back to clock 3: 300 - 50 = 250 ms over eight periods, which is 80.
  const int32_t expected[] = {113, 250, 100, 100, 100,        100,
                              100, 100, 100, 100, 20000 / 250};
  for (size_t i = 0; i < std::size(times); ++i) {
    clock_at(times[i]);
    EXPECT_EQ(measured(), expected[i]) << "clock " << i + 1;
  }
}

TEST_F(ExternalSync, SteadyClockAt120MeasuresOverEightPeriodsFromTheNinth) {
  sync_input(msg(0xFA));
  const double period_ms = 2500.0 / 120;  // 20.83 ms
  for (int n = 0; n < 60; ++n) {
    clock_at(n * period_ms);
    // n counts from 0, so n = 8 is the ninth clock. Eight periods last 166.67 ms; a span of 166 ms
    // gives 20000 / 166 = 120 and one of 167 ms gives 119, hence the two accepted values.
    if (n >= 8) {
      EXPECT_TRUE(measured() == 120 || measured() == 119)
          << "clock " << n + 1 << " measured " << measured();
    }
  }
}

struct PauseCase {
  double pause_ms;
  int32_t measured;
};

class ClockPause : public ExternalSync,
                   public ::testing::WithParamInterface<PauseCase> {};

// The thirteenth clock measures back to the fifth, at 80 ms. With a 40 s pause the span is 40140
// ms, which is -25396 in 16 bits, so it counts as 1 ms and gives 20000. With 70 s it is 70140 -
// 65536 = 4604 ms, and 20000 / 4604 truncates to 4.
TEST_P(ClockPause, SpansWrapIn16Bits) {
  sync_input(msg(0xFA));
  for (int n = 0; n < 12; ++n) clock_at(n * 20.0);
  clock_at(11 * 20.0 + GetParam().pause_ms);
  EXPECT_EQ(measured(), GetParam().measured);
}

// 40 s: the span reads as negative and counts as 1 ms; 70 s wraps to about
// 4600 ms.
INSTANTIATE_TEST_SUITE_P(Pauses, ClockPause,
                         ::testing::Values(PauseCase{40000, 20000},
                                           PauseCase{70000, 4}));

TEST_F(ExternalSync, NudgeFollowsTheBalanceBeforeThisClocksGrant) {
  sync_input(msg(0xFA));
  clock_at(0);
  EXPECT_EQ(engine.parts().sync_state.clock_nudge, -5);
  clock_at(20);  // balance 8 from the first clock
  EXPECT_EQ(engine.parts().sync_state.clock_nudge, 0);
  // The nudge is chosen from the balance as it stands before the clock adds its 8 ticks: -3 gives
  // -5, and only then does the balance become -3 + 8 = 5. Choosing after the grant would see 5
  // instead.
  data.clock_balance = -3;
  clock_at(40);
  EXPECT_EQ(engine.parts().sync_state.clock_nudge, -5);
  EXPECT_EQ(data.clock_balance, 5);
}

// Start clears the position and any leftover balance and notifies the window, but leaves stopped
// at 1; the next clock clears stopped and grants the first 8 ticks.
TEST_F(ExternalSync, StartPostsAtOnceButPlaybackBeginsWithTheNextClock) {
  data.tick = 500;
  data.target_tick = 499;
  // The accumulator counts 4096 units to a tick, so this stands halfway between ticks 499 and 500.
  data.tick_accumulator = 499.5 * 4096;
  data.clock_balance = 40;
  sync_input(msg(0xFA));
  EXPECT_EQ(posted(), std::vector<uint32_t>{1025});
  EXPECT_EQ(data.stopped, 1);
  EXPECT_EQ(data.tick, 0);
  EXPECT_EQ(data.target_tick, 0);
  EXPECT_EQ(data.tick_accumulator, 0.0);
  EXPECT_EQ(data.clock_balance, 0);
  clock_at(0);
  EXPECT_EQ(data.stopped, 0);
  EXPECT_EQ(data.clock_balance, 8);
}

// Continue differs from Start in that tick, target and accumulator, fraction included, survive; it
// too waits for the next clock before playback runs.
TEST_F(ExternalSync, ContinueKeepsThePosition) {
  data.tick = 500;
  data.target_tick = 499;
  data.tick_accumulator = 499.5 * 4096;
  sync_input(msg(0xFB));
  EXPECT_EQ(posted(), std::vector<uint32_t>{1025});
  EXPECT_EQ(data.tick, 500);
  EXPECT_EQ(data.target_tick, 499);
  EXPECT_EQ(data.tick_accumulator, 499.5 * 4096);
  clock_at(0);
  EXPECT_EQ(data.stopped, 0);
}

TEST_F(ExternalSync, StartAgainRestartsTheMeasurementAndPostsAgain) {
  sync_input(msg(0xFA));
  for (int n = 0; n < 5; ++n) clock_at(n * 20.0);
  sync_input(msg(0xFA));
  EXPECT_EQ(posted(), (std::vector<uint32_t>{1025, 1025}));
  EXPECT_EQ(engine.parts().sync_state.clock_count, 0);
  // This clock comes 20 ms after the last one, yet measures the fixed 113 again, because Start set
  // the clock count back to 0 and the old stamps no longer count.
  clock_at(100);
  EXPECT_EQ(measured(), 113);
}

TEST_F(ExternalSync, FirstClockAfterStartLiftsThePedalOnActiveChannels) {
  data.sustain_pedal = 1;
  objects[3].channel = kInactiveChannel;
  sync_input(msg(0xFA));
  clock_at(0);
  clock_at(20);
  // The clock is echoed before the pedal messages it triggers. Controller 64 with value 0 goes out
  // on channels 0 to 2, object 3 being inactive, and the second clock sends none.
  EXPECT_EQ(sent(), (std::vector<uint32_t>{msg(0xFA), msg(0xF8),
                                           msg(0xB0, 64, 0), msg(0xB1, 64, 0),
                                           msg(0xB2, 64, 0), msg(0xF8)}));
}

TEST_F(ExternalSync, NoPedalMessagesWithoutMidiThruOrSustain) {
  data.sustain_pedal = 0;
  sync_input(msg(0xFA));
  clock_at(0);
  EXPECT_EQ(sent(), (std::vector<uint32_t>{msg(0xFA), msg(0xF8)}));
  data.sustain_pedal = 1;
  data.midi_thru = 0;
  sync_input(msg(0xFA));
  clock_at(20);
  // The sent list was not cleared, so the same two messages as before show that the second Start
  // and its clock sent nothing at all.
  EXPECT_EQ(sent(), (std::vector<uint32_t>{msg(0xFA), msg(0xF8)}));
}

// Without a Start or Continue, clocks are counted but set no tempo, grant no ticks and do not
// start playback.
TEST_F(ExternalSync, ClocksOutsideStartOnlyKeepTheRingGoing) {
  data.stopped = 1;
  data.tick_increment = 1234;
  for (int n = 0; n < 12; ++n) clock_at(n * 20.0);
  EXPECT_EQ(data.tick_increment, 1234);
  EXPECT_EQ(data.stopped, 1);
  EXPECT_EQ(data.clock_balance, 0);
  EXPECT_EQ(engine.parts().sync_state.clock_count, 12);
}

TEST_F(ExternalSync, StopFlushesStopsAndPostsEvenWhenAlreadyStopped) {
  sync_input(msg(0xFA));
  clock_at(0);
  objects[0].add_note(60, 100);
  // The sounding key differs from the held key 60, so the note-off below shows that the flush
  // switches off what was sent out, not what was played in.
  objects[0].notes[0].out_note = 62;
  backend.clear_sent();
  sync_input(msg(0xFC));
  EXPECT_EQ(sent(), (std::vector<uint32_t>{msg(0xFC), msg(0x90, 62, 0)}));
  EXPECT_EQ(data.stopped, 1);
  EXPECT_TRUE(objects[0].is_empty());
  EXPECT_EQ(engine.parts().sync_state.clock_running, 0);
  sync_input(msg(0xFC));
  // The second Stop finds the engine stopped and still posts 1026, so the window can receive it
  // twice in a row.
  EXPECT_EQ(posted(), (std::vector<uint32_t>{1025, 1026, 1026}));
  // Idle again: a clock changes nothing.
  clock_at(20);
  EXPECT_EQ(data.stopped, 1);
}

struct PointerCase {
  int data1;
  int data2;
  int32_t tick;
};

class SongPosition : public ExternalSync,
                     public ::testing::WithParamInterface<PointerCase> {};

// The pointer is data2 * 128 + data1 in units of six clocks, and at 8 ticks a clock each unit is
// 48 ticks. 0x10, 0x02 is 2 * 128 + 16 = 272, and 272 * 48 = 13056.
TEST_P(SongPosition, MovesTickTargetAndAccumulator) {
  sync_input(msg(0xF2, GetParam().data1, GetParam().data2));
  EXPECT_EQ(data.tick, GetParam().tick);
  EXPECT_EQ(data.target_tick, GetParam().tick);
  // The product is taken in floating point: the highest pointer gives 786384 * 4096, about 3.2
  // billion, which does not fit in 32 signed bits.
  EXPECT_EQ(data.tick_accumulator, GetParam().tick * 4096.0);
  EXPECT_TRUE(posted().empty());
}

INSTANTIATE_TEST_SUITE_P(Pointers, SongPosition,
                         ::testing::Values(PointerCase{0x10, 0x02, 13056},
                                           PointerCase{0x7F, 0x7F, 786384},
                                           PointerCase{0, 0, 0},
                                           PointerCase{1, 0, 48}));

TEST_F(ExternalSync, ANoteSoundingWhenThePositionJumpsIsSwitchedOffFirst) {
  data.stopped = 0;
  objects[0].add_note(60, 100);
  objects[0].add_note(64, 100);
  objects[0].notes[0].out_note = 72;
  // An off tick marks the note as sounding. Note 64 gets none, so it is held but silent and no
  // note-off is expected for it.
  objects[0].set_off_tick(0, 140);  // sounding
  objects[1].add_note(50, 100);
  objects[1].notes[0].out_note = 50;
  objects[1].set_off_tick(0, 120);
  data.tick = 100;
  // Off ticks 140 and 120 belong to the old position and mean nothing at tick 13056, so the notes
  // must end before the jump.
  sync_input(msg(0xF2, 0x10, 0x02));
  EXPECT_EQ(sent(),
            (std::vector<uint32_t>{msg(0xF2, 0x10, 0x02), msg(0x90, 72, 0),
                                   msg(0x91, 50, 0)}));
  EXPECT_EQ(objects[0].get_off_tick(0), kNoOffTick);
  EXPECT_EQ(objects[0].get_count(), 2);  // still held: no flush
  EXPECT_EQ(objects[1].get_off_tick(0), kNoOffTick);
  EXPECT_EQ(data.stopped, 0);
}

// The note was due to end 20 ticks later, at 900. Once the tick is back at 0 that would be 900
// ticks away, so Start ends it first.
TEST_F(ExternalSync, ANoteSoundingAtAStartIsSwitchedOffBeforeTheReturnToZero) {
  objects[2].add_note(67, 100);
  objects[2].notes[0].out_note = 67;
  objects[2].set_off_tick(0, 900);
  data.tick = 880;
  sync_input(msg(0xFA));
  EXPECT_EQ(sent(), (std::vector<uint32_t>{msg(0xFA), msg(0x92, 67, 0)}));
  EXPECT_EQ(objects[2].get_off_tick(0), kNoOffTick);
}

TEST_F(ExternalSync, WithTheInternalClockEverythingIsOnlyEchoed) {
  data.external_sync = 0;
  data.tick = 77;
  const std::vector<uint32_t> messages = {msg(0xFA), msg(0xF8), msg(0xFB),
                                          msg(0xF2, 5, 0), msg(0xFC)};
  for (uint32_t m : messages) sync_input(m);
  EXPECT_EQ(sent(), messages);
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(data.tick, 77);
  EXPECT_EQ(data.stopped, 1);
  EXPECT_EQ(engine.parts().sync_state.clock_count, 0);
}

TEST_F(ExternalSync, OtherMessagesOnTheSyncPortAreNeverEchoed) {
  for (uint32_t m : {msg(0x90, 60, 100), msg(0xB0, 7, 1), msg(0xFE),
                     msg(0xF1, 2), msg(0xF3, 1), msg(0xFF)}) {
    sync_input(m);
  }
  // A port message of another kind is ignored even when its data looks like a clock; the count of
  // 0 below confirms it.
  engine.on_sync_in(kMimOpen, msg(0xF8));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(engine.parts().sync_state.clock_count, 0);
}

// MIDI Thru governs the echo alone: Start and the clock still set playback running.
TEST_F(ExternalSync, NothingIsEchoedWithMidiThruOff) {
  data.midi_thru = 0;
  sync_input(msg(0xFA));
  clock_at(0);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(data.stopped, 0);
}

TEST_F(ExternalSync, SyncFuncIgnoresEverythingWhenTheInputIsTheSyncSource) {
  // The flag is set by hand although start() opened a separate sync port, so the drop depends on
  // the flag and not on which ports are open.
  data.sync_is_input = 1;
  engine.on_sync_in(kMimData, msg(0xFA));
  engine.on_sync_in(kMimData, msg(0xF8));
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(engine.parts().sync_state.clock_count, 0);
}

// Had this second clock still been measured, it would have set (2500 / 20) * 27 = 3375.
TEST_F(ExternalSync, IncrementStaysAfterSwitchingBackToInternal) {
  sync_input(msg(0xFA));
  clock_at(0);
  data.external_sync = 0;
  clock_at(20);
  EXPECT_EQ(data.tick_increment, 2916);
}

// The received clocks pace the scheduler: 8 ticks per clock, no more than
// one clock step's worth beyond.
TEST_F(ExternalSync, TheSchedulerFollowsTheReceivedClocks) {
  sync_input(msg(0xFA));
  const double period_ms = 2500.0 / 120;
  const int clocks = 96;
  const int64_t start_us = static_cast<int64_t>(kStartMs) * kUsPerMs;
  for (int n = 0; n < clocks; ++n) {
    clock_at(n * period_ms);
    // The timer runs every 2 ms up to the next clock.
    const int64_t next_us =
        start_us + std::llround((n + 1) * period_ms * kUsPerMs);
    // Time stops short of the next clock, so setting that clock's time does not move it backwards.
    while (backend.time_us() + 2000 <= next_us) {
      backend.advance_ms(2);
      engine.on_timer();
    }
  }
  // 96 clocks grant 768 ticks. The tick may end at most 2 beyond that and at most two clocks'
  // worth, 16 ticks, behind.
  EXPECT_LE(data.tick, 8 * clocks + 2);
  EXPECT_GE(data.tick, 8 * clocks - 16);
}

TEST_F(ExternalSync, StepsFallDueWhenTheClockThatGrantedThemArrived) {
  sync_input(msg(0xFA));
  const double period_ms = 2500.0 / 120;
  const int64_t start_us = static_cast<int64_t>(kStartMs) * kUsPerMs;
  std::vector<int64_t> arrivals;
  for (int n = 0; n < 60; ++n) {
    // Clocks fall anywhere between the scheduler's 2 ms steps.
    const int64_t arrival_us =
        start_us + std::llround((n * period_ms + 0.37 * (n % 5)) * kUsPerMs);
    backend.set_time_us(arrival_us);
    sync_input(msg(0xF8));
    arrivals.push_back(arrival_us);
    if (n == 0) {
      // The notes go in after the first clock, when playback is already running.
      input(msg(0x90, 60, 100));
      input(msg(0x90, 64, 100));
    }
    // A 1 ms timer up to the next clock.
    const int64_t next_us =
        start_us + std::llround((n + 1) * period_ms * kUsPerMs);
    while (backend.time_us() + 1000 <= next_us) {
      backend.advance_ms(1);
      engine.on_timer();
    }
  }
  int steps = 0;
  for (const SentMessage& sent : backend.sent()) {
    const uint32_t m = sent.message;
    // The echoed Start and clocks are in the sent list too and are skipped here.
    if (!ShortMessage(m).is_note_on()) continue;
    ++steps;
    // The due time must equal an arrival to the microsecond. The time of the timer call that sent
    // the step would be later, since the timer first runs 1 ms after an arrival.
    EXPECT_NE(std::find(arrivals.begin(), arrivals.end(), sent.due_us),
              arrivals.end())
        << "note-on due at " << sent.due_us - start_us << " us";
  }
  // Without a minimum the loop above would pass even if no step had been played.
  EXPECT_GE(steps, 8);
}

}  // namespace
}  // namespace tarvel::testing
