// When the notes fall due under the external clock: each tick at the
// arrival of the clock that granted it, the ticks within a clock spread over
// the last clock period, whatever the timer's interval or however far it
// fell behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/midi_output.h"
#include "tests/engine/runtime/engine_fixture.h"

namespace tarvel::testing {
namespace {

constexpr int32_t kTicksPerClock = 8;
// One held key on object 0, default settings: a legato sixteenth on every
// 48th tick, its note-off 2 ticks before the next step.
constexpr int32_t kStepTicks = 48;
constexpr int32_t kNoteOffTickInStep = 46;
constexpr int32_t kHeldKey = 60;

// A clock every period_us, shifted by the first of jitter_us's entries that
// follow each other round.
std::vector<int64_t> clock_arrivals(int count, int64_t period_us,
                                    const std::vector<int64_t>& jitter_us) {
  std::vector<int64_t> arrivals;
  for (int n = 0; n < count; ++n)
    arrivals.push_back(n * period_us + jitter_us[n % jitter_us.size()]);
  return arrivals;
}

class SyncDueTimes : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(start(kOutIndex, kInIndex, kSyncIndex), 0);
    data.external_sync = 1;
    base_us_ = backend.time_us();
  }

  // Start, then one clock at each arrival (us after the start). The timer
  // runs every timer_ms between the clocks, except after the clocks that
  // `stalled` names: then it does not run until the next clock.
  template <class Stalled>
  void play_clocks(const std::vector<int64_t>& arrivals, int timer_ms,
                   Stalled stalled) {
    arrivals_ = arrivals;
    sync_input(msg(0xFA));
    for (size_t n = 0; n < arrivals.size(); ++n) {
      backend.set_time_us(base_us_ + arrivals[n]);
      sync_input(msg(0xF8));
      if (n == 0) input(msg(0x90, kHeldKey, 100));
      if (stalled(n) || n + 1 == arrivals.size()) continue;
      const int64_t next_us = base_us_ + arrivals[n + 1];
      while (backend.time_us() + timer_ms * kUsPerMs <= next_us) {
        backend.advance_ms(timer_ms);
        engine.on_timer();
      }
    }
  }

  // Clocks that had arrived by time_us (relative).
  int64_t clocks_by(int64_t time_us) const {
    return std::upper_bound(arrivals_.begin(), arrivals_.end(), time_us) -
           arrivals_.begin();
  }

  // When tick t falls due for a send made at time_us: at the arrival of the
  // clock that granted it, plus its place among the clock's eight ticks
  // times an eighth of the newest clock period.
  int64_t expected_due(int32_t t, int64_t time_us) const {
    const int64_t granted = clocks_by(time_us);
    const int64_t clock = t / kTicksPerClock;
    EXPECT_LT(clock, granted) << "tick " << t << " ran ahead of its clock";
    const int64_t tick_us =
        granted >= 2
            ? (arrivals_[granted - 1] - arrivals_[granted - 2]) / kTicksPerClock
            : 0;
    return arrivals_[clock] + (t % kTicksPerClock) * tick_us;
  }

  struct Checked {
    int note_ons = 0;
    int note_offs = 0;
  };

  // Every note-on and note-off of the held key against expected_due.
  Checked check_notes() const {
    Checked checked;
    for (const SentMessage& m : backend.sent()) {
      if ((m.message & 0xFF) != 0x90 || ((m.message >> 8) & 0xFF) != kHeldKey)
        continue;
      const bool on = ((m.message >> 16) & 0x7F) != 0;
      const int32_t t =
          on ? kStepTicks * checked.note_ons
             : kStepTicks * checked.note_offs + kNoteOffTickInStep;
      const int64_t time_us = m.time_us - base_us_;
      EXPECT_EQ(m.due_us - base_us_, expected_due(t, time_us))
          << (on ? "note-on" : "note-off") << " of tick " << t << ", sent at "
          << time_us << " us";
      ++(on ? checked.note_ons : checked.note_offs);
    }
    return checked;
  }

  int64_t base_us_ = 0;
  std::vector<int64_t> arrivals_;
};

struct ClockRun {
  const char* name;
  int64_t period_us;  // 20833 us: 120 BPM; 30000 us: 83.3 BPM
  std::vector<int64_t> jitter_us;
  int timer_ms;
  // The timer does not run after the clocks whose number modulo
  // stall_every lies in [stall_first, stall_first + stall_count).
  int stall_every;
  int stall_first;
  int stall_count;
};

void PrintTo(const ClockRun& run, std::ostream* os) {
  *os << run.name;
}

class NotesUnderTheClock : public SyncDueTimes,
                           public ::testing::WithParamInterface<ClockRun> {};

TEST_P(NotesUnderTheClock, FallDueAtTheirClockPlusTheirShareOfThePeriod) {
  const ClockRun& run = GetParam();
  play_clocks(clock_arrivals(100, run.period_us, run.jitter_us), run.timer_ms,
              [&](size_t n) {
                const int place = static_cast<int>(n) % run.stall_every;
                return place >= run.stall_first &&
                       place < run.stall_first + run.stall_count;
              });
  const Checked checked = check_notes();
  // 100 clocks are 800 ticks: 17 steps and 16 note-offs.
  EXPECT_GE(checked.note_ons, 16);
  EXPECT_GE(checked.note_offs, 15);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, NotesUnderTheClock,
    ::testing::Values(
        ClockRun{"Steady1ms", 20833, {0}, 1, 1, 0, 0},
        ClockRun{"Jittered1ms", 20833, {0, 370, 740, 1110, 1480}, 1, 1, 0, 0},
        ClockRun{"Jittered6ms", 20833, {0, 900, 150, 1300, 400}, 6, 1, 0, 0},
        ClockRun{"Slower2ms", 30000, {0, 450, 1200}, 2, 1, 0, 0},
        // The timer falls a clock behind before the clock that ends a note
        // (clock 6k + 5 grants tick 48k + 46) and catches up after it.
        ClockRun{"StalledBeforeNoteOffs", 20833, {0, 300, 900}, 1, 6, 4, 1},
        // Three clocks behind: the catch-up processes ticks of three
        // clocks at once, each with its own clock's arrival.
        ClockRun{"StalledThreeClocks", 20833, {0, 600, 100, 800}, 1, 10, 3, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The timer stops just before the note-off of the first step (tick 46, on
// clock 5) and misses the clocks that follow; when it catches up, the
// note-off still falls due at its own clock while that clock is one of the
// last 15, and on the tempo grid of the catch-up once it is older.
struct StallCase {
  int missed_clocks;
  bool at_its_clock;
};

void PrintTo(const StallCase& c, std::ostream* os) {
  *os << c.missed_clocks << " missed clocks";
}

class LongStall : public SyncDueTimes,
                  public ::testing::WithParamInterface<StallCase> {};

TEST_P(LongStall, TicksKeepTheirClocksArrivalOnlyWhileItIsRecent) {
  constexpr int32_t kNoteOffTick = kNoteOffTickInStep;
  const std::vector<int64_t> arrivals =
      clock_arrivals(6 + GetParam().missed_clocks, 20833, {0, 500, 1300});
  sync_input(msg(0xFA));
  arrivals_ = arrivals;
  int64_t stall_step_us = 0;
  for (size_t n = 0; n < arrivals.size(); ++n) {
    backend.set_time_us(base_us_ + arrivals[n]);
    sync_input(msg(0xF8));
    if (n == 0) input(msg(0x90, kHeldKey, 100));
    if (n > 5) continue;
    while (data.tick < kNoteOffTick &&
           backend.time_us() + 1000 <= base_us_ + arrivals[n + 1]) {
      backend.advance_ms(1);
      engine.on_timer();
    }
    // The first clock step the catch-up runs.
    stall_step_us = static_cast<int64_t>(data.next_due_ms.load()) * kUsPerMs;
  }
  ASSERT_EQ(data.tick, kNoteOffTick);
  backend.advance_ms(1);
  engine.on_timer();
  ASSERT_GT(data.tick, kNoteOffTick);

  std::vector<SentMessage> offs;
  for (const SentMessage& m : backend.sent())
    if (m.message == msg(0x90, kHeldKey, 0)) offs.push_back(m);
  ASSERT_FALSE(offs.empty());
  const int64_t due = offs[0].due_us;
  if (GetParam().at_its_clock) {
    EXPECT_EQ(due - base_us_,
              expected_due(kNoteOffTick, offs[0].time_us - base_us_));
  } else {
    // Processed in the catch-up's first or second clock step, within the
    // 2 ms before it.
    EXPECT_GE(due, stall_step_us - 2000);
    EXPECT_LE(due, stall_step_us + 2000);
    EXPECT_NE(due - base_us_,
              expected_due(kNoteOffTick, offs[0].time_us - base_us_));
  }
}

// 14 missed clocks leave tick 46's clock 15 clocks back, 15 leave it 16
// back (the balance is then 122 of the 127 it can hold).
INSTANTIATE_TEST_SUITE_P(MissedClocks, LongStall,
                         ::testing::Values(StallCase{13, true},
                                           StallCase{14, true},
                                           StallCase{15, false}));

// After a pause in the clock the ticks of the next clock spread over the
// whole pause. Soon after Start the tempo is still measured over the clocks
// before the pause (clocks 6 to 8 measure from clock 1 to clock 5), so the
// scheduler reaches those ticks soon after the clock and they would fall
// due far ahead; none falls due more than 100 ms ahead of the clock step
// that sends it.
TEST_F(SyncDueTimes, AfterAPauseInTheClockNothingFallsDueMoreThan100MsAhead) {
  std::vector<int64_t> arrivals = clock_arrivals(6, 20833, {0});
  const int64_t resumed_us = arrivals.back() + 1000000;
  for (int n = 0; n < 4; ++n) arrivals.push_back(resumed_us + n * 20833);
  sync_input(msg(0xFA));
  arrivals_ = arrivals;
  for (size_t n = 0; n < arrivals.size(); ++n) {
    backend.set_time_us(base_us_ + arrivals[n]);
    sync_input(msg(0xF8));
    if (n + 1 == arrivals.size()) break;
    while (backend.time_us() + 1000 <= base_us_ + arrivals[n + 1]) {
      backend.advance_ms(1);
      // A key on a channel no object plays passes through at the next tick.
      if (arrivals[n] >= resumed_us) input(msg(0x95, 60, 100));
      engine.on_timer();
    }
  }
  int ahead = 0;
  for (const SentMessage& m : backend.sent()) {
    if (m.due_us == kSendNow) continue;
    EXPECT_LE(m.due_us - m.time_us, 100000)
        << "sent at " << m.time_us - base_us_ << " us";
    if (m.due_us > m.time_us + 50000) ++ahead;
  }
  EXPECT_GT(ahead, 0);
}

// Under the internal clock every tick still takes one from the balance,
// which wraps in 8 bits, so switching back to External leaves whatever
// balance that gave. With clocks still coming (no Stop) and the window's
// Start, each tick that follows falls due at the arrival of a clock still
// kept or on the tempo grid of its step, never at a time read from outside
// the kept arrivals, and never more than 100 ms ahead.
struct LeftBalance {
  int8_t balance;
};

void PrintTo(const LeftBalance& c, std::ostream* os) {
  *os << "balance " << static_cast<int>(c.balance);
}

class BackToExternal : public SyncDueTimes,
                       public ::testing::WithParamInterface<LeftBalance> {};

TEST_P(BackToExternal, LeavesTheDueTimesOfTheTicksThatFollowSane) {
  constexpr int64_t kPeriodUs = 20833;
  // The arrivals of the last 16 clocks are kept.
  constexpr int64_t kRingClocks = 16;
  sync_input(msg(0xFA));
  int64_t now_us = 0;
  auto clock_then_timer = [&](bool clock) {
    backend.set_time_us(base_us_ + now_us);
    if (clock) sync_input(msg(0xF8));
    for (int64_t t = 1000; t < kPeriodUs; t += 1000) {
      backend.advance_ms(1);
      engine.on_timer();
    }
    now_us += kPeriodUs;
  };
  clock_then_timer(true);
  clock_then_timer(true);
  // Internal: the ticks run on and the balance wraps round to the case's.
  data.external_sync = 0;
  input(msg(0x90, kHeldKey, 100));
  for (int guard = 0;
       guard < 100000 && data.clock_balance != GetParam().balance; ++guard)
    clock_steps(1);
  ASSERT_EQ(data.clock_balance, GetParam().balance);
  // The window's switch to External while running, then its Start.
  data.external_sync = 1;
  data.stopped = 1;
  engine.flush();
  data.stopped = 0;
  now_us = backend.time_us() - base_us_;
  backend.clear_sent();
  input(msg(0x90, kHeldKey, 100));
  for (int n = 0; n < 40; ++n) clock_then_timer(true);
  int notes = 0;
  for (const SentMessage& m : backend.sent()) {
    if (m.due_us == kSendNow) continue;
    EXPECT_GE(m.due_us, m.time_us - kRingClocks * kPeriodUs)
        << "sent at " << m.time_us - base_us_ << " us";
    EXPECT_LE(m.due_us, m.time_us + 100000)
        << "sent at " << m.time_us - base_us_ << " us";
    ++notes;
  }
  EXPECT_GT(notes, 0);
}

// 100 and 127: more than the 16 the two clocks granted (the ticks counted
// since Start would be negative); 122: as if 15 clocks waited; -100: far
// ahead of the clocks.
INSTANTIATE_TEST_SUITE_P(Balances, BackToExternal,
                         ::testing::Values(LeftBalance{100}, LeftBalance{127},
                                           LeftBalance{122},
                                           LeftBalance{-100}));

}  // namespace
}  // namespace tarvel::testing
