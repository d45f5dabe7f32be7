// The engine end to end on a real ALSA sequencer (in the guest of
// scripts/alsa-vm-run): the headless host plays the arpeggio of a chord
// that another client plays into our port, follows an independent clock
// client, and lives through the ports it opened vanishing and coming back.
// Every time is the kernel's, stamped on the recorder's own queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "platform/system/port_driver.h"
#include "platform/timing/rt_clock.h"
#include "tests/alsa/guest_test_support.h"
#include "tests/alsa/hold_up_watch.h"
#include "tests/alsa/host_process.h"
#include "tests/alsa/seq_peer.h"

namespace tarvel::test {
namespace {

using system::monotonic_us;
using system::sleep_until_us;

constexpr int kChannel = 0;
constexpr int kForeignChannel = 5;
constexpr int64_t kSixteenthUs = 125000;  // 120 BPM, the host's tempo
// Loose enough for the guest's own scheduling, yet tighter than the 25 ms
// between the host's tempo and the external clock's; the benchmark
// measures the real figures. What the host's holding up of a guest CPU
// adds (HoldUpWatch measures it) is let off on top.
constexpr int64_t kStepToleranceUs = 20000;
constexpr int64_t kQuietUs = 400000;
constexpr std::size_t kHeldUpGaps = 2;
const std::string kOurs = system::kVirtualPortName;

std::vector<Received> note_ons(const std::vector<Received>& events) {
  return test::note_ons(events, kChannel);
}

// Events one gap_us apart, each within tolerance_us of its place. A gap is
// let off as much as a guest CPU was held up in the gap before it
// (measured); beyond that a busy host may still make one event late: its
// two gaps are let off, as the JACK tests let off a step where an xrun
// happened, as long as each lies within late_us of the gap.
void check_gaps(const std::vector<Received>& events, int64_t gap_us,
                int64_t tolerance_us, const HoldUpWatch& watch,
                int64_t late_us) {
  std::vector<int64_t> off_gaps;
  int64_t let_off_us = 0;
  for (std::size_t i = 1; i < events.size(); ++i) {
    const int64_t gap = events[i].time_us - events[i - 1].time_us;
    // Held up before the earlier event moves it late and the gap short.
    const int64_t held =
        watch.held_up_within(events[i - 1].time_us - gap_us, events[i].time_us);
    if (std::llabs(gap - gap_us) > tolerance_us + held)
      off_gaps.push_back(gap);
    else if (std::llabs(gap - gap_us) > tolerance_us)
      let_off_us = std::max(let_off_us, held);
  }
  if (let_off_us > 0)
    std::printf("a gap let off %.1f ms a guest CPU was held up\n",
                let_off_us / 1000.0);
  EXPECT_LE(off_gaps.size(), kHeldUpGaps)
      << "first: " << off_gaps.front() << " us; hold-ups of the guest's "
      << "CPUs: " << watch.hold_ups().size() << ", longest "
      << watch.longest_us() << " us";
  for (int64_t gap : off_gaps) EXPECT_NEAR(gap, gap_us, late_us);
}

// The keys of a chord that come in one instant still reach the engine one
// by one. A step falls between two of them, and plays part of the chord,
// only where a guest CPU was held up from that instant to the step (the
// hand-over of the keys then took as long); that first step is let off,
// and the walk over the whole chord from the next one on is judged. Such a
// step shows as a first or second step out of the pattern's order.
// Returns whether it was let off.
bool let_off_a_step_on_part_of_the_chord(std::vector<Received>& ons,
                                         const std::vector<int>& keys,
                                         int64_t chord_us,
                                         const HoldUpWatch& watch) {
  if (ons.size() < 2 || keys.size() < 2) return false;
  if (key_of(ons[0]) == keys[0] && key_of(ons[1]) == keys[1]) return false;
  const int64_t held = watch.held_up_within(chord_us, ons.front().time_us);
  if (held == 0) return false;
  std::printf(
      "the first step played part of the chord: a guest CPU was held up "
      "%.1f ms while its keys came in\n",
      held / 1000.0);
  ons.erase(ons.begin());
  return true;
}

// Keys in the pattern's order, one step apart, from the chord played at
// chord_us on.
void check_steps(std::vector<Received> ons, const std::vector<int>& keys,
                 int64_t step_us, int64_t chord_us, const HoldUpWatch& watch) {
  ASSERT_FALSE(keys.empty());
  const bool let_off =
      let_off_a_step_on_part_of_the_chord(ons, keys, chord_us, watch);
  ASSERT_GE(ons.size() + (let_off ? 1 : 0), keys.size());
  for (std::size_t i = 0; i < std::min(keys.size(), ons.size()); ++i)
    EXPECT_EQ(key_of(ons[i]), keys[i]) << "step " << i;
  // Each gap within the step, the late step's too.
  check_gaps(ons, step_us, kStepToleranceUs, watch, 2 * step_us / 5);
}

// Every step is switched off before the next one starts.
void check_steps_end(const std::vector<Received>& events) {
  const auto ons = note_ons(events);
  for (std::size_t i = 0; i + 1 < ons.size(); ++i) {
    bool ended = false;
    for (const Received& r : events)
      ended |= is_note_off(r, kChannel) && key_of(r) == key_of(ons[i]) &&
               r.time_us > ons[i].time_us && r.time_us <= ons[i + 1].time_us;
    EXPECT_TRUE(ended) << "step " << i << " not ended";
  }
}

// Plays a chord's keys in the given order but in one instant of the
// kernel's queue, as a chord is meant: sent one by one, a guest held up
// between two sends would let a step fall on the first key alone.
class Player {
 public:
  explicit Player(SeqPeer& peer) : peer_(peer) {}
  // Returns the instant the keys go out at.
  int64_t chord(std::initializer_list<int> keys) {
    return play(keys, 0x90, 100);
  }
  void release(std::initializer_list<int> keys) { play(keys, 0x80, 0); }

 private:
  static constexpr int64_t kAheadUs = 1000;
  int64_t play(std::initializer_list<int> keys, int status, int velocity) {
    const int64_t at = monotonic_us() + kAheadUs;
    for (int key : keys)
      peer_.send_at(short_message(status | kChannel, key, velocity), at);
    sleep_until_us(at);
    return at;
  }

  SeqPeer& peer_;
};

class ArpeggioOnAlsa : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<HostProcess>(
        engine_host_path(), std::vector<std::string>{"--backend", "alsa"});
    ASSERT_TRUE(keyboard_.play_into(kOurs + ":in"));
    ASSERT_TRUE(recorder_.listen_to(kOurs + ":out"));
  }
  void TearDown() override {
    if (host_) {
      EXPECT_EQ(host_->quit(), 0);
    }
  }

  HoldUpWatch watch_;
  SeqPeer keyboard_{"Keyboard"};
  SeqPeer recorder_{"Recorder"};
  Player player_{keyboard_};
  std::unique_ptr<HostProcess> host_;
};

TEST_F(ArpeggioOnAlsa, AChordComesBackAsItsArpeggioAndStopsSilent) {
  host_->command("start");
  pause_ms(200);
  const int64_t chord_us = player_.chord({64, 60, 67});  // Up sorts them
  pause_ms(2000);
  keyboard_.send(short_message(0x90 | kForeignChannel, 72, 90));
  pause_ms(100);
  keyboard_.send(short_message(0x80 | kForeignChannel, 72, 0));
  pause_ms(300);
  player_.release({64, 60, 67});
  pause_ms(300);
  host_->command("stop");
  const auto events = recorder_.receive_until_quiet(kQuietUs);

  const auto ons = note_ons(events);
  EXPECT_GE(ons.size(), 15u);
  std::vector<int> keys;
  for (int i = 0; i < 5; ++i) keys.insert(keys.end(), {60, 64, 67});
  check_steps(ons, keys, kSixteenthUs, chord_us, watch_);
  check_steps_end(events);

  // A channel that no object takes passes through with MIDI Thru.
  std::vector<uint32_t> thru;
  for (const Received& r : events)
    if ((status_of(r) & 0x0F) == kForeignChannel) thru.push_back(r.message);
  EXPECT_EQ(thru, (std::vector<uint32_t>{
                      short_message(0x90 | kForeignChannel, 72, 90),
                      short_message(0x80 | kForeignChannel, 72, 0)}));
  EXPECT_TRUE(sounding_after(events).empty());
}

TEST_F(ArpeggioOnAlsa, StopWhileKeysAreHeldSilencesEverything) {
  host_->command("start");
  pause_ms(200);
  player_.chord({60, 64, 67});
  pause_ms(1000);
  host_->command("stop");
  const auto events = recorder_.receive_until_quiet(kQuietUs);
  EXPECT_GE(note_ons(events).size(), 5u);
  EXPECT_TRUE(sounding_after(events).empty());
  // Nothing more plays while stopped, though the keys are still down.
  pause_ms(300);
  EXPECT_TRUE(note_ons(recorder_.receive_until_quiet(kQuietUs)).empty());
  player_.release({60, 64, 67});
}

TEST_F(ArpeggioOnAlsa, QuittingWhilePlayingLeavesNothingSounding) {
  host_->command("start");
  pause_ms(200);
  player_.chord({60, 64, 67});
  pause_ms(700);
  EXPECT_EQ(host_->quit(), 0);
  host_.reset();
  const auto events = recorder_.receive_until_quiet(kQuietUs);
  EXPECT_GE(note_ons(events).size(), 3u);
  EXPECT_TRUE(sounding_after(events).empty());
  player_.release({60, 64, 67});
}

// An independent clock client: MIDI clock every 1/24 beat scheduled on its
// own queue, framed by Start and Stop, at a tempo other than the host's,
// so that the steps can only follow the clocks.
class ExternalSyncOnAlsa : public ::testing::Test {
 protected:
  static constexpr int kClockBpm = 100;
  static constexpr int64_t kClockUs = 60000000 / kClockBpm / 24;
  static constexpr int kClocksPerStep = 6;  // sixteenths
  static constexpr int kClocks = 24 * 6;    // six beats
  // The silence after Stop comes within this.
  static constexpr int64_t kStopReactionUs = 100000;

  void SetUp() override {
    host_ = std::make_unique<HostProcess>(
        engine_host_path(),
        std::vector<std::string>{"--backend", "alsa", "--external"});
    ASSERT_TRUE(keyboard_.play_into(kOurs + ":in"));
    ASSERT_TRUE(clock_.play_into(kOurs + ":in"));
    ASSERT_TRUE(recorder_.listen_to(kOurs + ":out"));
    ASSERT_TRUE(clock_times_.listen_to(clock_.out_name()));
  }
  void TearDown() override {
    if (host_) {
      EXPECT_EQ(host_->quit(), 0);
    }
  }

  HoldUpWatch watch_;
  SeqPeer keyboard_{"Keyboard"};
  SeqPeer clock_{"Clock"};
  SeqPeer recorder_{"Recorder"};
  SeqPeer clock_times_{"Clock Recorder"};
  Player player_{keyboard_};
  std::unique_ptr<HostProcess> host_;
};

TEST_F(ExternalSyncOnAlsa, StartStartsStopStopsAndTheStepsFollowTheClocks) {
  // Before the clock's Start: keys pass through with MIDI Thru, nothing
  // arpeggiates.
  player_.chord({60, 64, 67});
  pause_ms(300);
  player_.release({60, 64, 67});
  const auto stopped = recorder_.receive_until_quiet(200000);
  EXPECT_EQ(note_ons(stopped).size(), 3u);
  EXPECT_TRUE(sounding_after(stopped).empty());

  const int64_t start = monotonic_us() + 100000;
  clock_.send_at(short_message(0xFA), start);
  for (int i = 0; i < kClocks; ++i)
    clock_.send_at(short_message(0xF8), start + i * kClockUs);
  const int64_t stop = start + kClocks * kClockUs;
  clock_.send_at(short_message(0xFC), stop);
  sleep_until_us(start + kClockUs);
  const int64_t chord_us = player_.chord({60, 64, 67});
  sleep_until_us(stop + 3 * kStopReactionUs);
  player_.release({60, 64, 67});
  const auto events = recorder_.receive_until_quiet(kQuietUs);
  std::vector<int64_t> clocks;
  for (const Received& r : clock_times_.receive_until_quiet(100000))
    if (r.message == 0xF8) clocks.push_back(r.time_us);
  ASSERT_EQ(clocks.size(), static_cast<std::size_t>(kClocks));

  const auto ons = note_ons(events);
  // The chord came in the first clock period.
  const int steps = kClocks / kClocksPerStep;
  EXPECT_GE(static_cast<int>(ons.size()), steps - 2);
  EXPECT_LE(static_cast<int>(ons.size()), steps);
  std::vector<int> keys;
  for (int i = 0; i < steps / 3; ++i) keys.insert(keys.end(), {60, 64, 67});
  keys.resize(ons.size());
  check_steps(ons, keys, kClocksPerStep * kClockUs, chord_us, watch_);
  // Each step keeps one distance to the clock it falls on, but for as much
  // as a guest CPU was held up between the two.
  std::vector<int64_t> offsets, held;
  for (const Received& on : ons) {
    int64_t latest = clocks.front();
    for (int64_t clock : clocks)
      if (clock <= on.time_us) latest = clock;
    offsets.push_back(on.time_us - latest);
    held.push_back(watch_.held_up_within(latest - kClockUs, on.time_us));
  }
  const int64_t earliest = *std::min_element(offsets.begin(), offsets.end());
  std::vector<int64_t> judged;
  for (std::size_t i = 0; i < offsets.size(); ++i)
    judged.push_back(std::max(earliest, offsets[i] - held[i]));
  // All but the one late step that check_steps lets off.
  std::sort(judged.begin(), judged.end());
  EXPECT_LE(judged[judged.size() - 2] - earliest, kStepToleranceUs)
      << "hold-ups of the guest's CPUs: " << watch_.hold_ups().size()
      << ", longest " << watch_.longest_us() << " us";
  std::printf(
      "steps against clocks: spread %.1f ms, %.1f ms with what "
      "held-up CPUs caused let off; %zu hold-ups, longest %.1f ms\n",
      (*std::max_element(offsets.begin(), offsets.end()) - earliest) / 1000.0,
      (judged.back() - earliest) / 1000.0, watch_.hold_ups().size(),
      watch_.longest_us() / 1000.0);
  check_steps_end(events);
  // Stop stops and silences, though the keys were held past it.
  for (const Received& on : ons) EXPECT_LT(on.time_us, stop + kClockUs);
  std::vector<Received> up_to_stop;
  for (const Received& r : events)
    if (r.time_us < stop + kStopReactionUs) up_to_stop.push_back(r);
  EXPECT_TRUE(sounding_after(up_to_stop).empty());
}

// Send MIDI Clock on our ALSA back-end: the clocks go on our queue with the
// steps, 24 a quarter at the window's tempo, framed by Start (or a Song
// Position and Continue where a run goes on) and Stop.
class ClockOutOnAlsa : public ArpeggioOnAlsa {
 protected:
  static constexpr double kClockUs = kSixteenthUs / 6.0;
  // The queue's 1 ms tick and the guest's own scheduling; what the host's
  // holding up of a guest CPU adds is let off on top.
  static constexpr int64_t kClockToleranceUs = 2000;
  // Start after the start and Stop after the stop come within this.
  static constexpr int64_t kReactionUs = 100000;

  void SetUp() override {
    ArpeggioOnAlsa::SetUp();
    host_->command("sync 3 1");
  }

  struct Run {
    // framing: the run's other system messages; in_order: all its system
    // messages, clocks too, as they arrived.
    std::vector<Received> events, clocks, framing, in_order;
  };
  // One Start to Stop of the window; the first plays the chord into it,
  // held on to the end.
  Run play_run(int ms, bool chord, int64_t& started_us, int64_t& stopped_us) {
    started_us = monotonic_us();
    host_->command("start");
    pause_ms(200);
    if (chord) player_.chord({60, 64, 67});
    pause_ms(ms - 200);
    stopped_us = monotonic_us();
    host_->command("stop");
    Run run;
    run.events = recorder_.receive_until_quiet(kQuietUs);
    for (const Received& r : run.events) {
      if (status_of(r) >= 0xF0) run.in_order.push_back(r);
      if (r.message == short_message(0xF8))
        run.clocks.push_back(r);
      else if (status_of(r) >= 0xF0)
        run.framing.push_back(r);
    }
    return run;
  }

  // Clocks one clock apart between the run's first message, which comes
  // within wait_us after the start, and its Stop, which comes after the
  // stop; returns the largest minus the smallest gap.
  int64_t check_clocks(const Run& run, int64_t started_us, int64_t wait_us,
                       int64_t stopped_us) {
    EXPECT_FALSE(run.framing.empty());
    EXPECT_GE(run.clocks.size(), 24u);
    if (run.framing.empty() || run.clocks.size() < 24) return 0;
    const Received& stop = run.framing.back();
    EXPECT_EQ(stop.message, short_message(0xFC));
    // The recorder's stamps are its queue's time, which falls behind the
    // host's clock where the guest is held up, and steps back by a part of
    // its tick when its timer catches up: against the host's moments they
    // may be off by the drift, and the order of the messages is the order
    // they arrived in.
    const int64_t drift = std::abs(recorder_.clock_drift_us());
    EXPECT_GE(stop.time_us, stopped_us - drift);
    EXPECT_LE(stop.time_us, stopped_us + kReactionUs + drift);
    EXPECT_GE(run.framing.front().time_us, started_us - drift);
    EXPECT_LE(run.framing.front().time_us,
              started_us + wait_us + kReactionUs + drift);
    EXPECT_NE(run.in_order.front().message, short_message(0xF8))
        << "a clock came before the Start or the Continue";
    EXPECT_EQ(run.in_order.back().message, short_message(0xFC))
        << "a clock came after the Stop";
    // Every clock of the run's time is there: the first to the last. A
    // guest CPU held up from the run's first message to the first clock
    // makes it late and the span short, one held up in the gap before the
    // last clock makes the span long; as much is let off.
    const int64_t span = run.clocks.back().time_us - run.clocks.front().time_us;
    const int64_t clock_us = static_cast<int64_t>(kClockUs + 0.5);
    const std::size_t last = run.clocks.size() - 1;
    const int64_t held_at_ends =
        watch_.held_up_within(run.framing.front().time_us - clock_us,
                              run.clocks.front().time_us) +
        watch_.held_up_within(run.clocks[last - 1].time_us - clock_us,
                              run.clocks[last].time_us);
    EXPECT_NEAR(span / kClockUs, run.clocks.size() - 1.0,
                0.5 + held_at_ends / kClockUs)
        << "hold-ups at the first and the last clock: " << held_at_ends
        << " us";
    EXPECT_NEAR(static_cast<double>(stopped_us - started_us) / kClockUs,
                run.clocks.size(), (wait_us + kReactionUs) / kClockUs);
    // A clock is short against a step: the emulated guest, held up in
    // ways the watch does not see, has made one a good half of a clock
    // late (12.6 ms at 20.8). The count and the span above hold the clocks
    // to the tempo; a late one may lie up to a clock off.
    check_gaps(run.clocks, clock_us, kClockToleranceUs, watch_, clock_us);
    return gap_spread(run.clocks, false);
  }

  // The largest minus the smallest gap; clear_only: of the gaps in which no
  // guest CPU was held up.
  int64_t gap_spread(const std::vector<Received>& clocks,
                     bool clear_only) const {
    int64_t shortest = INT64_MAX, longest = 0;
    for (std::size_t i = 1; i < clocks.size(); ++i) {
      const int64_t gap = clocks[i].time_us - clocks[i - 1].time_us;
      if (clear_only &&
          watch_.held_up_within(clocks[i - 1].time_us - 2 * kClockToleranceUs,
                                clocks[i].time_us) > 0)
        continue;
      shortest = std::min(shortest, gap);
      longest = std::max(longest, gap);
    }
    return longest > 0 ? longest - shortest : 0;
  }
};

TEST_F(ClockOutOnAlsa, ClocksOnTheQueueBetweenStartAndStopAndNothingSounds) {
  int64_t started = 0, stopped = 0;
  const Run first = play_run(3000, true, started, stopped);
  const int64_t first_spread = check_clocks(first, started, 0, stopped);
  ASSERT_FALSE(first.framing.empty());
  // The first run begins at the top: Start.
  EXPECT_EQ(first.framing.front().message, short_message(0xFA));
  EXPECT_EQ(first.framing.size(), 2u);
  EXPECT_GE(note_ons(first.events).size(), 15u);
  EXPECT_TRUE(sounding_after(first.events).empty());

  // Start again goes on from where the engine's count stood, on the next
  // sixteenth, which the Song Position names before Continue.
  const Run second = play_run(1000, false, started, stopped);
  const int64_t second_spread =
      check_clocks(second, started, kSixteenthUs, stopped);
  ASSERT_EQ(second.framing.size(), 3u);
  EXPECT_EQ(status_of(second.framing[0]), 0xF2);
  EXPECT_EQ(second.framing[1].message, short_message(0xFB));
  const int sixteenths = ((second.framing[0].message >> 8) & 0x7F) |
                         (((second.framing[0].message >> 16) & 0x7F) << 7);
  EXPECT_NEAR(sixteenths, first.clocks.size() / 6.0, 1.0);
  EXPECT_TRUE(sounding_after(second.events).empty());
  player_.release({60, 64, 67});
  std::printf(
      "clock out: %zu and %zu clocks, interval spread %.2f and %.2f ms, "
      "%.2f and %.2f ms where no guest CPU was held up; %zu hold-ups, "
      "longest %.1f ms; the recorder's queue %.1f ms off the clock\n",
      first.clocks.size(), second.clocks.size(), first_spread / 1000.0,
      second_spread / 1000.0, gap_spread(first.clocks, true) / 1000.0,
      gap_spread(second.clocks, true) / 1000.0, watch_.hold_ups().size(),
      watch_.longest_us() / 1000.0, recorder_.clock_drift_us() / 1000.0);
}

// The host opens a synthesizer's and a keyboard's port by name; both
// programs end while it plays and start again; MIDI Setup reopens them.
TEST(PortsOnAlsa, APortGoneWhilePlayingAndBackPlaysAgainAfterReopening) {
  auto synth = std::make_unique<SeqPeer>("Synth");
  auto keyboard = std::make_unique<SeqPeer>("Keyboard");
  HostProcess host(engine_host_path(),
                   {"--backend", "alsa", "--out", synth->in_name(), "--in",
                    keyboard->out_name()});
  EXPECT_EQ(host.status("device_error"), 0);
  host.command("start");
  Player(*keyboard).chord({60, 64, 67});
  pause_ms(700);
  EXPECT_GE(note_ons(synth->receive_until_quiet(100000)).size(), 3u);

  synth.reset();
  keyboard.reset();
  pause_ms(500);
  EXPECT_EQ(host.status("stopped"), 0);  // still running, sends dropped

  SeqPeer synth_back("Synth");
  SeqPeer keyboard_back("Keyboard");
  host.command("setup");  // which leaves the engine stopped
  EXPECT_EQ(host.status("device_error"), 0);
  host.command("start");
  Player(keyboard_back).chord({62, 65, 69});
  // Long enough for every key to come round, should the keys the vanished
  // keyboard held still count.
  pause_ms(1200);
  Player(keyboard_back).release({62, 65, 69});
  host.command("stop");
  const auto events = synth_back.receive_until_quiet(kQuietUs);
  const auto ons = note_ons(events);
  ASSERT_GE(ons.size(), 3u);
  std::set<int> keys;
  for (const Received& on : ons) keys.insert(key_of(on));
  EXPECT_TRUE(keys.count(62) && keys.count(65) && keys.count(69));
  for (const auto& [channel, key] : sounding_after(events))
    ADD_FAILURE() << "channel " << channel << " key " << key << " sounds";

  EXPECT_EQ(host.quit(), 0);
}

}  // namespace
}  // namespace tarvel::test
