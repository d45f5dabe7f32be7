// Ableton Link on the ALSA back-end, in the guest of scripts/alsa-vm-run:
// two engine hosts on the sequencer in one Link session on the guest's own
// loopback (multicast on; the guest has no other network), the session's
// time mapped to the queue's. Every step of one lies on the other's grid
// of MIDI clocks, both follow the session's start and stop, and a Stop
// leaves nothing sounding. Times are the kernel's, stamped on the
// recorder's own queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/timing/rt_clock.h"
#include "tests/alsa/guest_test_support.h"
#include "tests/alsa/hold_up_watch.h"
#include "tests/alsa/host_process.h"
#include "tests/alsa/seq_peer.h"

namespace tarvel::test {
namespace {

// A plays on channel 1, B on channel 2: one recorder, whose queue stamps
// both alike, tells them apart.
constexpr int kChannelA = 0;
constexpr int kChannelB = 1;
constexpr double kClockUs = 60e6 / 120 / 24;  // one MIDI clock at 120 BPM
// The queue's 1 ms tick and the guest's scheduling; a step held up by the
// host around the guest (HoldUpWatch) is let off, a few at most.
constexpr double kStepToleranceUs = 3000;
// Each host's queue ticks every millisecond on a timer of its own, and
// the two ticks keep one phase apart for a run, anywhere within the tick:
// B's steps then lie that far off A's on top of the session's 1 ms.
constexpr double kQueueTickUs = 1000;
constexpr double kMedianToleranceUs = 1000 + kQueueTickUs;
constexpr std::size_t kHeldUpSteps = 3;
// Runs of a case before too many hold-ups make it skip.
constexpr int kRuns = 3;
constexpr int64_t kQuietUs = 400000;
constexpr int kOlderSessionMs = 600;
constexpr int64_t kTravelLimitUs = 5000000;
// The engine host's sync choice for Ableton Link (engine/sync_exports.h).
const char* const kLinkOn = "sync 2 1";

// The loopback of the guest, up and carrying multicast, which Link's
// discovery needs; the guest has no other interface, so nothing leaves.
bool loopback_with_multicast() {
  return std::system(
             "ip link set lo up && ip link set lo multicast on && "
             "{ ip route add 224.0.0.0/4 dev lo 2>/dev/null; true; }") == 0;
}

int number_in(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(key + "=");
  return at == std::string::npos
             ? -1
             : std::atoi(line.c_str() + at + key.size() + 1);
}

// How far a step lies from the nearest clock of the other's grid.
double off_grid_us(int64_t step_us, const std::vector<int64_t>& grid) {
  int64_t nearest = grid.front();
  for (int64_t g : grid)
    if (std::llabs(g - step_us) < std::llabs(nearest - step_us)) nearest = g;
  const double apart = static_cast<double>(step_us - nearest);
  return apart - std::round(apart / kClockUs) * kClockUs;
}

// What one session, played and stopped, gives to judge: B's steps against
// A's grid, those near a hold-up of the guest apart.
struct Judged {
  std::size_t steps = 0;
  double median = 0;
  double worst = 0;
  std::size_t held_up = 0;
};

class LinkOnAlsa : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!loopback_with_multicast())
      GTEST_SKIP() << "the guest's loopback takes no multicast";
    start_hosts();
  }
  void TearDown() override { stop_hosts(); }

  // Two fresh hosts, each with its keyboard, and one recorder of both.
  void start_hosts() {
    keyboard_a_ = std::make_unique<SeqPeer>("KeyboardA");
    keyboard_b_ = std::make_unique<SeqPeer>("KeyboardB");
    recorder_ = std::make_unique<SeqPeer>("Recorder");
    a_ = std::make_unique<HostProcess>(
        engine_host_path(),
        std::vector<std::string>{"--backend", "alsa", "--client-name",
                                 "TarvelA", "--tempo", "120"});
    b_ = std::make_unique<HostProcess>(
        engine_host_path(),
        std::vector<std::string>{"--backend", "alsa", "--client-name",
                                 "TarvelB", "--tempo", "100"});
    ASSERT_TRUE(keyboard_a_->play_into("TarvelA:in"));
    ASSERT_TRUE(keyboard_b_->play_into("TarvelB:in"));
    ASSERT_TRUE(recorder_->listen_to("TarvelA:out"));
    ASSERT_TRUE(recorder_->listen_to("TarvelB:out"));
    b_->command("channel 0 1");
  }
  void stop_hosts() {
    if (b_) {
      EXPECT_EQ(b_->quit(), 0);
    }
    if (a_) {
      EXPECT_EQ(a_->quit(), 0);
    }
    b_.reset();
    a_.reset();
    recorder_.reset();
    keyboard_b_.reset();
    keyboard_a_.reset();
  }

  void chord_into(SeqPeer& keyboard, int status, int channel, int velocity) {
    for (int key : {60, 64, 67})
      keyboard.send(short_message(status | channel, key, velocity));
  }

  Judged play_session();

  HoldUpWatch watch_;
  std::unique_ptr<SeqPeer> keyboard_a_;
  std::unique_ptr<SeqPeer> keyboard_b_;
  std::unique_ptr<SeqPeer> recorder_;
  std::unique_ptr<HostProcess> a_;
  std::unique_ptr<HostProcess> b_;
};

// Both join, A starts the session, each plays a chord, B's Stop stops
// both; nothing may be left sounding in either.
Judged LinkOnAlsa::play_session() {
  Judged judged;
  a_->command(kLinkOn);
  pause_ms(kOlderSessionMs);
  b_->command(kLinkOn);
  // B takes the session's tempo: A's 120.
  EXPECT_TRUE(eventually(kTravelLimitUs, [&] {
    const std::string lead = b_->command("lead");
    return number_in(lead, "leader") == 3 &&
           number_in(lead, "tempo_x100") == 12000;
  })) << b_->command("lead");
  a_->command("start");
  EXPECT_TRUE(eventually(kTravelLimitUs, [&] {
    return number_in(b_->command("lead"), "rolling") == 1;
  }));
  chord_into(*keyboard_a_, 0x90, kChannelA, 100);
  chord_into(*keyboard_b_, 0x90, kChannelB, 100);
  pause_ms(3000);
  // B's Stop stops the session, and A with it.
  b_->command("stop");
  EXPECT_TRUE(eventually(kTravelLimitUs, [&] {
    return number_in(a_->command("lead"), "rolling") == 0;
  }));
  const auto events = recorder_->receive_until_quiet(kQuietUs);
  chord_into(*keyboard_a_, 0x80, kChannelA, 0);
  chord_into(*keyboard_b_, 0x80, kChannelB, 0);

  std::vector<int64_t> grid;
  std::vector<int64_t> steps;
  for (const Received& r : events) {
    if (is_note_on(r, kChannelA)) grid.push_back(r.time_us);
    if (is_note_on(r, kChannelB)) steps.push_back(r.time_us);
  }
  EXPECT_GE(grid.size(), 16u);
  EXPECT_GE(steps.size(), 16u);
  if (grid.empty() || steps.empty()) return judged;

  std::vector<double> offsets;
  std::size_t held_up = 0;
  double worst = 0;
  for (int64_t step : steps) {
    const double off = off_grid_us(step, grid);
    offsets.push_back(std::fabs(off));
    if (std::fabs(off) > kStepToleranceUs &&
        watch_.held_up_within(step - 2 * static_cast<int64_t>(kClockUs), step) >
            0)
      ++held_up;
    else
      worst = std::max(worst, std::fabs(off));
  }
  std::sort(offsets.begin(), offsets.end());
  judged.steps = offsets.size();
  judged.median = offsets[offsets.size() / 2];
  judged.worst = worst;
  judged.held_up = held_up;
  std::printf(
      "%zu steps of B against A's grid: median %.3f ms, worst %.3f ms "
      "(%zu let off as held up)\n",
      offsets.size(), judged.median / 1000, offsets.back() / 1000, held_up);

  // Nothing left sounding after the session's stop, in either.
  for (const auto& [channel, key] : sounding_after(events))
    ADD_FAILURE() << "key " << key << " left sounding on channel "
                  << channel + 1;
  return judged;
}

// A run with more steps near a hold-up than a few is the host's luck, not
// a measure of ours: it runs again with fresh hosts, and where every run
// is held up so, the case says so and is skipped.
TEST_F(LinkOnAlsa, TwoHostsStepOnTheSessionsGridAndStopSilent) {
  for (int run = 1;; ++run) {
    const Judged judged = play_session();
    if (HasFailure()) return;
    if (judged.held_up <= kHeldUpSteps) {
      EXPECT_LT(judged.median, kMedianToleranceUs);
      EXPECT_LT(judged.worst, kStepToleranceUs);
      return;
    }
    if (run == kRuns)
      GTEST_SKIP() << "the host held the guest up near more than "
                   << kHeldUpSteps << " steps in each of " << kRuns
                   << " runs: too few steps to judge";
    std::printf("run %d: %zu steps near a hold-up; once more\n", run,
                judged.held_up);
    stop_hosts();
    start_hosts();
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tarvel::test
