// Start-up and shut-down of the system back-ends: the back-end they install
// in the platform layer, through its calls and the engine's host.
#include "platform/system/system_backends.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/engine_host.h"
#include "platform/platform.h"

namespace tarvel::platform {
namespace {

// Counts the calls of its timer.
struct TickCounter final : EngineCallbacks {
  void on_midi_in(uint32_t, uintptr_t) noexcept override {}
  void on_sync_in(uint32_t, uintptr_t) noexcept override {}
  uint32_t input_room() const noexcept override { return 0; }
  void on_timer() noexcept override { ticks.fetch_add(1); }
  std::atomic<int> ticks{0};
};

class SystemBackendsTest : public ::testing::Test {
 protected:
  void TearDown() override { uninstall_system_backends(); }
};

// No JACK server answers to this name, and the synthesizer is left out:
// what a machine without MIDI and sound gives.
TEST_F(SystemBackendsTest, WithoutPortsOrSynthTheListsAreEmptyAndTheTimerRuns) {
  SystemOptions options;
  options.ports = PortApi::jack;
  options.jack_server = "tarvel-no-such-server";
  options.synth = false;
  install_system_backends(options);
  EXPECT_EQ(system_status().ports, PortApi::none);
  EXPECT_TRUE(system_status().client_name.empty());
  // Why, for the user; only JACK was asked for.
  EXPECT_EQ(system_status().ports_problem,
            "no JACK server answers (start one, for example with qjackctl)");
  EXPECT_FALSE(system_status().synth);
  EXPECT_EQ(midi_out_get_num_devs(), 0u);
  EXPECT_EQ(midi_in_get_num_devs(), 0u);
  MidiOutCaps caps{};
  EXPECT_EQ(midi_out_get_dev_caps(kMidiMapper, &caps), kMmBadDeviceId);
  EngineHost& host = backend();
  MidiOutHandle out = nullptr;
  EXPECT_EQ(host.open_output(kMidiMapper, &out), kMmBadDeviceId);

  TimeCaps time_caps{};
  ASSERT_EQ(host.timer_caps(&time_caps), kMmNoError);
  EXPECT_EQ(time_caps.period_min, 1u);
  TickCounter counter;
  const uint32_t id = host.start_timer(1, 1, counter);
  ASSERT_NE(id, 0u);
  while (counter.ticks.load() < 5) std::this_thread::yield();
  host.stop_timer(id);
}

// The sequencer device is missing on this machine (a container): asking for
// ALSA must end in "no ports", not in a crash or an exception.
TEST_F(SystemBackendsTest, AlsaWithoutTheSequencerDeviceGivesNoPorts) {
  if (access("/dev/snd/seq", F_OK) == 0)
    GTEST_SKIP() << "this machine has an ALSA sequencer";
  SystemOptions options;
  options.ports = PortApi::alsa;
  options.synth = false;
  install_system_backends(options);
  EXPECT_EQ(system_status().ports, PortApi::none);
  EXPECT_EQ(system_status().ports_problem,
            "there is no /dev/snd/seq (load the ALSA sequencer: sudo modprobe "
            "snd-seq)");
  EXPECT_EQ(midi_out_get_num_devs(), 0u);
}

TEST_F(SystemBackendsTest, TheMillisecondClockIsTheMicrosecondClockInMs) {
  SystemOptions options;
  options.ports = PortApi::none;
  options.synth = false;
  install_system_backends(options);
  const int64_t us = clock_us();
  const uint32_t ms = time_get_time();
  EXPECT_LE(static_cast<uint32_t>(ms - static_cast<uint32_t>(us / 1000)), 2u);
}

TEST_F(SystemBackendsTest, UninstallLeavesThePlatformWithNothing) {
  SystemOptions options;
  options.ports = PortApi::none;
  options.synth = false;
  install_system_backends(options);
  uninstall_system_backends();
  TimeCaps time_caps{};
  EXPECT_NE(backend().timer_caps(&time_caps), kMmNoError);
  EXPECT_EQ(midi_out_get_num_devs(), 0u);
}

}  // namespace
}  // namespace tarvel::platform
