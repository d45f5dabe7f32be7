// The tempo clock: clock steps, the ticks they reach, and how the clock
// behaves when stopped, stalled, blocked, or at the ends of its counters.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "engine/midi_output.h"
#include "engine/tick_guard.h"
#include "engine/tick_scheduler.h"
#include "tests/engine/runtime/engine_fixture.h"
#include "tests/engine/runtime/recording_host.h"

namespace tarvel::testing {
namespace {

struct IncrementCase {
  int16_t tempo_x100;
  int32_t increment;
};

class TickIncrement : public EngineTest,
                      public ::testing::WithParamInterface<IncrementCase> {};

TEST_P(TickIncrement, EngineStartDerivesTheIncrementFromTheTempo) {
  data.tempo_x100 = GetParam().tempo_x100;
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(data.tick_increment, GetParam().increment);
}

INSTANTIATE_TEST_SUITE_P(Tempos, TickIncrement,
                         ::testing::Values(IncrementCase{12000, 3145},
                                           IncrementCase{2500, 655},
                                           IncrementCase{25000, 6553},
                                           IncrementCase{9000, 2359},
                                           IncrementCase{15000, 3932}));

using Clock = EngineTest;

TEST_F(Clock, FirstStepAfterStartProcessesTickZeroAndTickOneWaitsFor4096) {
  ASSERT_EQ(start(), 0);
  data.stopped = 0;
  // Ticks processed after each step at 3145 units per step: tick 1 is
  // reached by the second advance (6290) and processed in the third step.
  const int32_t expected_tick_after[] = {1, 1, 2, 3, 4, 4, 5};
  for (int32_t expected : expected_tick_after) {
    clock_steps(1);
    EXPECT_EQ(data.tick, expected);
  }
}

struct RateCase {
  int16_t tempo_x100;
  int ticks_per_step;
  int share_in_100;  // of 100 steps
};

class TicksPerStep : public EngineTest,
                     public ::testing::WithParamInterface<RateCase> {};

TEST_P(TicksPerStep, StepsProcessTheTicksThatTheAccumulatorReached) {
  data.tempo_x100 = GetParam().tempo_x100;
  ASSERT_EQ(start(), 0);
  data.stopped = 0;
  clock_steps(1);
  int matching = 0;
  for (int i = 0; i < 100; ++i) {
    const int32_t before = data.tick;
    clock_steps(1);
    if (data.tick - before == GetParam().ticks_per_step) ++matching;
  }
  EXPECT_NEAR(matching, GetParam().share_in_100, 2);
}

// 120 BPM: 0.768 ticks a step, so about one step in four processes none;
// 250 BPM: 1.6 ticks a step, so three in five process two.
INSTANTIATE_TEST_SUITE_P(Tempos, TicksPerStep,
                         ::testing::Values(RateCase{12000, 0, 23},
                                           RateCase{12000, 1, 77},
                                           RateCase{25000, 2, 60},
                                           RateCase{25000, 1, 40}));

TEST_F(Clock, StoppedClockKeepsItsPosition) {
  ASSERT_EQ(start(), 0);
  data.stopped = 0;
  clock_steps(50);
  data.stopped = 1;
  clock_steps(1);
  const int32_t tick = data.tick, target = data.target_tick;
  const double accumulator = data.tick_accumulator;
  clock_steps(40);
  EXPECT_EQ(data.tick, tick);
  EXPECT_EQ(data.target_tick, target);
  EXPECT_EQ(data.tick_accumulator, accumulator);
  // Start resumes where it stopped.
  data.stopped = 0;
  clock_steps(1);
  EXPECT_EQ(data.tick, tick + 1);
}

TEST_F(Clock, StalledTimerCatchesUpEveryMissedStepInOneCall) {
  ASSERT_EQ(start(), 0);
  data.stopped = 0;
  const uint32_t due = data.next_due_ms;
  backend.advance_ms(40);
  engine.on_timer();
  // Steps run while the clock is later than the due time: 20 of them.
  EXPECT_EQ(data.next_due_ms, due + 40);
  EXPECT_EQ(data.target_tick, static_cast<int32_t>(20 * 3145 / 4096));
}

TEST_F(Clock, NoStepRunsUntilTheClockIsPastTheDueTime) {
  ASSERT_EQ(start(), 0);
  const uint32_t due = data.next_due_ms;
  engine.on_timer();
  EXPECT_EQ(data.next_due_ms, due);
  backend.advance_ms(1);
  engine.on_timer();
  EXPECT_EQ(data.next_due_ms, due + 2);
}

// The window's Stop lands while a clock step runs through its ticks (the
// window thread writes it between two ticks): the step plays no tick after
// it, so the flush that follows the Stop finds every note it must end.
TEST(ClockStop, AStopWhileAStepRunsItsTicksEndsTheStepAtThatTick) {
  RecordingHost host;
  Engine engine{host};
  DllData& data = engine.data();
  apply_window_defaults(data);
  data.out_device = 1;
  data.in_device = 1;
  ASSERT_EQ(engine.start(), StartResult::kOk);
  data.stopped = 0;
  for (int key : {60, 64, 67}) engine.on_midi_in(kMimData, msg(0x90, key, 100));
  const auto is_note_on = [](uint32_t m) {
    return ShortMessage(m).is_note_on();
  };
  for (int i = 0; i < 1000 && host.sent().empty(); ++i) {
    host.advance_us(2000);
    engine.on_timer();
  }
  ASSERT_FALSE(host.sent().empty()) << "the object did not play";
  host.clear();
  // A step that reaches five of the object's steps ahead, and the Stop
  // the moment the first of them goes out.
  data.target_tick = data.tick + 5 * engine.objects()[0].get_step_length();
  host.after_send = [&data, &is_note_on](uint32_t m) {
    if (is_note_on(m)) data.stopped = 1;
  };
  host.advance_us(2000);
  engine.on_timer();
  host.after_send = nullptr;
  int note_ons = 0;
  for (uint32_t m : host.sent_messages()) note_ons += is_note_on(m) ? 1 : 0;
  EXPECT_EQ(note_ons, 1);
  engine.clean_up();
}

enum class Holder { kInput, kTimer, kFlush };

class BlockedTimer : public EngineTest,
                     public ::testing::WithParamInterface<Holder> {};

TEST_P(BlockedTimer, ReturnsAtOnceAndCatchesUpAtItsNextCall) {
  ASSERT_EQ(start(), 0);
  data.stopped = 0;
  BusyFlag& flag = GetParam() == Holder::kInput   ? engine.parts().input_busy
                   : GetParam() == Holder::kTimer ? engine.parts().timer_busy
                                                  : engine.parts().tick_guard;
  const uint32_t due = data.next_due_ms;
  ASSERT_TRUE(flag.try_acquire());
  backend.advance_ms(10);
  engine.on_timer();
  EXPECT_EQ(data.next_due_ms, due);
  EXPECT_EQ(data.tick, 0);
  flag.release();
  engine.on_timer();
  EXPECT_EQ(data.next_due_ms, due + 10);
  EXPECT_GT(data.tick, 0);
  EXPECT_FALSE(engine.parts().timer_busy.is_held());
  EXPECT_FALSE(engine.parts().tick_guard.is_held());
}

INSTANTIATE_TEST_SUITE_P(EachFlag, BlockedTimer,
                         ::testing::Values(Holder::kInput, Holder::kTimer,
                                           Holder::kFlush));

TEST(MillisecondComparison, IsWrapSafe) {
  EXPECT_TRUE(ms_later(5, 3));
  EXPECT_FALSE(ms_later(3, 3));
  EXPECT_FALSE(ms_later(3, 5));
  EXPECT_TRUE(ms_later(2, 0xFFFFFFFEu));
  EXPECT_FALSE(ms_later(0xFFFFFFFEu, 2));
}

// The same run started just before the 32-bit millisecond clock wraps and
// far from it processes the same ticks and sends the same notes.
TEST_F(Clock, RunsOnAcrossTheWrapOfTheMillisecondClock) {
  auto run_from = [&](int64_t start_us) {
    rebuild_engine();
    backend.set_time_us(start_us);
    EXPECT_EQ(start(), 0);
    data.stopped = 0;
    input(msg(0x90, 60, 100));
    clock_steps(200);
    return std::pair(data.tick.load(), sent());
  };
  const auto far = run_from(int64_t{1000000} * kUsPerMs);
  const auto wrapping =
      run_from((int64_t{1} << 32) * kUsPerMs - 150 * kUsPerMs);
  EXPECT_EQ(wrapping.first, far.first);
  EXPECT_EQ(wrapping.second, far.second);
  EXPECT_GT(far.first, 100);
  EXPECT_FALSE(far.second.empty());
}

TEST_F(Clock, TargetBeyondTheLimitResetsThePositionInTheSameStep) {
  ASSERT_EQ(start(), 0);
  data.stopped = 0;
  const double limit_units = 4294967233.0 * 4096;
  data.tick_accumulator = limit_units - 1000;
  data.tick = static_cast<int32_t>(0xFFFFFFC0u);
  data.target_tick = static_cast<int32_t>(0xFFFFFFBFu);
  clock_steps(1);
  EXPECT_EQ(data.tick, 0);
  EXPECT_EQ(data.target_tick, 0);
  EXPECT_EQ(data.tick_accumulator, 0.0);
}

TEST_F(Clock, ANoteSoundingAtTheResetNearTheLimitIsSwitchedOffFirst) {
  ASSERT_EQ(start(), 0);
  data.stopped = 0;
  objects[0].add_note(60, 100);
  objects[0].notes[0].out_note = 60;
  objects[0].set_off_tick(0, static_cast<int32_t>(0xFFFFFFF0u));
  data.tick_accumulator = 4294967233.0 * 4096 - 1000;
  data.tick = static_cast<int32_t>(0xFFFFFFC0u);
  data.target_tick = static_cast<int32_t>(0xFFFFFFBFu);
  clock_steps(1);
  ASSERT_EQ(data.tick, 0);
  EXPECT_EQ(sent(), std::vector<uint32_t>{msg(0x90, 60, 0)});
  EXPECT_EQ(objects[0].get_off_tick(0), kNoOffTick);
  EXPECT_EQ(objects[0].get_count(), 1);
}

// After the reset near the limit the next step processes tick 0, which no
// advance crossed (the one before it ended near the limit): it falls due
// within the 2 ms before that step, as every tick does.
TEST_F(Clock, TheFirstTickAfterTheResetNearTheLimitFallsDueInItsOwnStep) {
  ASSERT_EQ(start(), 0);
  data.stopped = 0;
  data.tick_accumulator = 4294967233.0 * 4096 - 1000;
  data.tick = static_cast<int32_t>(0xFFFFFFC0u);
  data.target_tick = static_cast<int32_t>(0xFFFFFFBFu);
  clock_steps(1);
  ASSERT_EQ(data.tick, 0);
  input(msg(0x95, 60, 100));  // no object plays channel 6: passed through
  const int64_t step_us =
      static_cast<int64_t>(data.next_due_ms.load()) * kUsPerMs;
  clock_steps(1);
  ASSERT_EQ(data.tick, 1);
  const auto out = backend.sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_GE(out[0].due_us, step_us - kClockStepUs);
  EXPECT_LE(out[0].due_us, step_us);
}

TEST_F(Clock, ExternalClockWithoutClocksProcessesNoTickAndInputWaits) {
  ASSERT_EQ(start(), 0);
  data.external_sync = 1;
  data.stopped = 0;
  clock_steps(1);  // tick 0: nothing reached it yet
  const int32_t tick = data.tick;
  input(msg(0x95, 60, 100));  // a foreign channel, MIDI Thru on
  clock_steps(30);
  EXPECT_EQ(data.tick, tick);
  EXPECT_EQ(data.tick_accumulator, 0.0);
  EXPECT_TRUE(sent().empty());
}

TEST_F(Clock, MessagesWaitingBeyond255AreDroppedWhileNoTickRuns) {
  ASSERT_EQ(start(), 0);
  data.external_sync = 1;
  data.stopped = 0;
  clock_steps(1);
  for (int i = 0; i < 300; ++i) input(msg(0xB5, 7, i & 0x7F));
  clock_steps(5);
  EXPECT_TRUE(sent().empty());
  data.external_sync = 0;  // ticks resume
  clock_steps(3);
  const auto out = sent();
  ASSERT_EQ(out.size(), 255u);
  EXPECT_EQ(out.front(), msg(0xB5, 7, 0));
  EXPECT_EQ(out.back(), msg(0xB5, 7, 254 & 0x7F));
}

TEST_F(Clock, TimerSendsCarryTheTimeTheClockCrossedTheirTick) {
  ASSERT_EQ(start(), 0);
  data.stopped = 0;
  input(msg(0x90, 60, 100));
  const int64_t start_us = backend.time_us();  // the first step's due time
  // Driven by a 6 ms timer, as the program runs it: the steps come in
  // bursts, the due times stay on the tick grid.
  backend.run_ms(2000);
  const auto messages = backend.sent();
  ASSERT_GT(messages.size(), 20u);
  const double us_per_tick = 2000.0 * 4096 / 3145;
  // A legato sixteenth every 48 ticks, its note-off on tick 46 of each.
  int notes_on = 0, notes_off = 0;
  for (const SentMessage& m : messages) {
    const bool on = ShortMessage(m.message).data2() != 0;
    const int32_t t = on ? 48 * notes_on : 48 * notes_off + 46;
    const double expected = start_us + t * us_per_tick;
    EXPECT_NEAR(static_cast<double>(m.due_us), expected, 1.5)
        << (on ? "note-on " : "note-off ") << (on ? notes_on : notes_off);
    EXPECT_LE(m.due_us, m.time_us);
    ++(on ? notes_on : notes_off);
  }
  EXPECT_GT(notes_off, 10);
}

// The timer's due times belong to its clock steps only: a send that the
// same thread makes after the timer call returned goes out at once.
struct LaterSend {
  const char* name;
  void (*send)(Engine&);
};

void PrintTo(const LaterSend& s, std::ostream* os) {
  *os << s.name;
}

class SendAfterTheTimer : public EngineTest,
                          public ::testing::WithParamInterface<LaterSend> {};

TEST_P(SendAfterTheTimer, GoesOutAtOnceNotAtTheLastTicksDueTime) {
  ASSERT_EQ(start(), 0);
  data.stopped = 0;
  input(msg(0x90, 60, 100));
  clock_steps(30);
  ASSERT_FALSE(backend.sent().empty());
  ASSERT_NE(backend.sent().back().due_us, kSendNow);
  backend.clear_sent();
  GetParam().send(engine);
  const auto later = backend.sent();
  ASSERT_FALSE(later.empty());
  for (const SentMessage& m : later) EXPECT_EQ(m.due_us, kSendNow);
}

INSTANTIATE_TEST_SUITE_P(
    Sends, SendAfterTheTimer,
    ::testing::Values(LaterSend{"Flush", [](Engine& e) { e.flush(); }},
                      LaterSend{"ResetDevices",
                                [](Engine& e) { e.reset_devices(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvel::testing
