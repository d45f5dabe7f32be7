// Start-up and shut-down of the system back-ends through the platform
// layer's front calls.
#include "platform/system/system_backends.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/platform.h"

namespace tarvel::platform {
namespace {

std::atomic<int> ticks{0};
void count_tick(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
  ticks.fetch_add(1);
}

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
  MidiOutHandle out = nullptr;
  EXPECT_EQ(midi_out_open(&out, kMidiMapper, nullptr, 0, kCallbackFunction),
            kMmBadDeviceId);

  TimeCaps time_caps{};
  ASSERT_EQ(time_get_dev_caps(&time_caps), kMmNoError);
  EXPECT_EQ(time_caps.period_min, 1u);
  ticks = 0;
  const uint32_t id = time_set_event(1, 1, count_tick, 0, kTimePeriodic);
  ASSERT_NE(id, 0u);
  while (ticks.load() < 5) std::this_thread::yield();
  EXPECT_EQ(time_kill_event(id), kMmNoError);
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
  EXPECT_NE(time_get_dev_caps(&time_caps), kMmNoError);
  EXPECT_EQ(midi_out_get_num_devs(), 0u);
}

}  // namespace
}  // namespace tarvel::platform
