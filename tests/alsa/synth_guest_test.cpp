// The built-in synthesizer in the guest of scripts/alsa-vm-run, which has
// an audio card (snd-dummy): the mapper entry appears, and the arpeggio,
// program changes and Reset Devices reach FluidSynth, as its voices and
// channel state show.
#include <gtest/gtest.h>

#include <memory>

#include "engine/exports.h"
#include "engine/records.h"
#include "engine/tempo.h"
#include "platform/alsa/alsa_driver.h"
#include "platform/platform.h"
#include "platform/synth/synth_driver.h"
#include "platform/system/system_backends.h"
#include "platform/system/system_midi.h"
#include "platform/timing/real_timer.h"
#include "tests/alsa/guest_test_support.h"
#include "tests/alsa/seq_peer.h"

namespace tarvel::test {
namespace {

// Not the channel of any arpeggio object: the fixture gives object 0 channel 0 and makes the
// others inactive.
constexpr int kForeignChannel = 5;
constexpr int64_t kWaitUs = 3000000;
// The middle of the 14-bit range: 64 * 128 + 0.
constexpr int kPitchBendCentre = 8192;

TEST(SynthOnAlsaBackends, TheMapperEntryAppearsBesideTheSequencersPorts) {
  platform::install_system_backends();
  const platform::SystemStatus status = platform::system_status();
  EXPECT_EQ(status.ports, platform::PortApi::alsa);
  EXPECT_TRUE(status.synth) << "no synthesizer on the guest's audio card";
  MidiOutCaps caps{};
  EXPECT_EQ(platform::midi_out_get_dev_caps(kMidiMapper, &caps), kMmNoError);
  EXPECT_STREQ(caps.product_name, system::kSynthName);
  platform::uninstall_system_backends();
}

// The back-ends put together as install_system_backends() does, so that
// the test can ask the synthesizer what it holds.
class SynthOnAlsa : public ::testing::Test {
 protected:
  // Built from the bottom up: both drivers take the timer's interval source, SystemMidi takes
  // plain pointers to them, and the back-end is installed before the engine starts and opens its
  // devices.
  void SetUp() override {
    const auto& interval = timer_.interval_source();
    alsa_ = system::AlsaDriver::open("", interval);
    ASSERT_TRUE(alsa_) << "no sequencer: run this in the guest";
    synth_ = system::SynthDriver::start({}, interval);
    ASSERT_TRUE(synth_) << "FluidSynth does not start on the audio card";
    midi_ = std::make_unique<system::SystemMidi>(
        alsa_.get(), synth_.get(), system::kSynthName, system::kVirtualPortName,
        &timer_);
    platform::install_backend(midi_.get());

    DllData& data = *get_pointer_to_dll_data();
    // The tempo is in hundredths, so this is 120.
    set_tempo(data, 120 * 100);
    data.timer_interval_ms = 6;
    data.midi_thru = 1;
    data.out_device = 1;  // the mapper
    data.in_device = 1;   // our own port
    data.sync_device = 0;
    data.external_sync = 0;
    ArpObject* objects = get_pointer_to_arp_note_data_in_dll();
    // Leaves a single arpeggio, on channel 0, so the test's other channel is free of its notes.
    for (int k = 0; k < kObjectCount; ++k)
      objects[k].channel = k == 0 ? 0 : kInactiveChannel;
    ASSERT_EQ(init_func_in_dll() & 0xFFFF, 0);
    // Set before the next check, so that TearDown() cleans the engine up even if a device error
    // ends SetUp() there.
    engine_started_ = true;
    ASSERT_EQ(data.device_error, 0);
    ASSERT_TRUE(keyboard_.play_into(alsa_->client_name() + ":in"));
  }
  // Runs after a failed SetUp() too, hence the flag. The engine is stopped, flushed and closed
  // while its back-end is still installed, and the back-end is taken out before the members it
  // lives in are destroyed.
  void TearDown() override {
    if (engine_started_) {
      DllData& data = *get_pointer_to_dll_data();
      data.stopped = 1;
      FlushArpNoteBuffer_in_dll();
      cleanup_func_in_dll();
    }
    platform::install_backend(nullptr);
  }

  // Members are destroyed in reverse order, so midi_ goes before the two drivers it points to, and
  // the timer they draw on goes last.
  system::RealTimer timer_;
  std::unique_ptr<system::AlsaDriver> alsa_;
  std::unique_ptr<system::SynthDriver> synth_;
  std::unique_ptr<system::SystemMidi> midi_;
  bool engine_started_ = false;
  SeqPeer keyboard_{"Keyboard"};
};

TEST_F(SynthOnAlsa, ArpeggioProgramChangesAndResetDevicesReachIt) {
  DllData& data = *get_pointer_to_dll_data();
  data.stopped = 0;
  for (int key : {60, 64, 67}) keyboard_.send(short_message(0x90, key, 100));
  // Polled, because the notes travel through the sequencer and the engine before a voice starts.
  EXPECT_TRUE(eventually(kWaitUs, [&] { return synth_->active_voices() > 0; }))
      << "the arpeggio does not sound";

  // A foreign channel passes through with MIDI Thru.
  const int ch = kForeignChannel;
  keyboard_.send(short_message(0xC0 | ch, 24));
  // Data bytes 0 and 127 make a bend of 127 * 128 + 0 = 16256, well off the centre.
  keyboard_.send(short_message(0xE0 | ch, 0, 127));
  keyboard_.send(short_message(0xB0 | ch, 64, 127));
  EXPECT_TRUE(eventually(kWaitUs, [&] { return synth_->program(ch) == 24; }));
  EXPECT_TRUE(
      eventually(kWaitUs, [&] { return synth_->controller(ch, 64) == 127; }));
  // Needs no wait of its own: the bend was sent before controller 64, which has arrived by now.
  EXPECT_NE(synth_->pitch_bend(ch), kPitchBendCentre);

  // Controller 64 has to fall from 127 to 0 and the bend has to return to 8192, though the
  // keyboard sent nothing to undo them.
  reset_devices_in_dll();
  EXPECT_TRUE(
      eventually(kWaitUs, [&] { return synth_->controller(ch, 64) == 0; }));
  EXPECT_EQ(synth_->pitch_bend(ch), kPitchBendCentre);

  // Stop silences: the voices die away.
  for (int key : {60, 64, 67}) keyboard_.send(short_message(0x80, key, 0));
  // The keys are released first, so no held chord remains; then the stop and the flush end the
  // notes. Released voices need time to fade, so the count is polled down to 0.
  data.stopped = 1;
  FlushArpNoteBuffer_in_dll();
  EXPECT_TRUE(eventually(kWaitUs, [&] { return synth_->active_voices() == 0; }))
      << synth_->active_voices() << " voices still sound";
}

}  // namespace
}  // namespace tarvel::test
