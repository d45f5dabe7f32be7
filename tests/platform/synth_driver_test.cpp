// The output mapper: FluidSynth with the GM soundfont. The audio goes to
// FluidSynth's file driver here (a test machine has no sound card); the
// program uses the default driver.
#include "platform/system/synth_driver.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/system/rt_clock.h"
#include "platform/system/system_midi.h"

namespace tarvel::system {
namespace {

class SynthDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SynthDriver::Options options;
    options.audio_driver = "file";
    options.audio_file = "/dev/null";
    synth_ = SynthDriver::start(options, interval_);
    if (!synth_) GTEST_SKIP() << "no GM soundfont installed";
    midi_ = std::make_unique<SystemMidi>(nullptr, synth_.get(), kSynthName);
    midi_->out_count();
    ASSERT_EQ(midi_->out_open(out_, kMidiMapper, nullptr, 0), kMmNoError);
  }
  void TearDown() override {
    if (midi_) midi_->out_close(out_);
  }
  void send(uint8_t status, uint8_t data1, uint8_t data2) {
    ASSERT_EQ(midi_->out_send(out_, status | (data1 << 8) | (data2 << 16), -1),
              kMmNoError);
  }
  // Everything sent so far has had its delivery time.
  void settle() {
    sleep_until_us(monotonic_us() + output_latency_us(1, 0) + 20000);
  }

  std::atomic<uint32_t> interval_{1};
  std::unique_ptr<SynthDriver> synth_;
  std::unique_ptr<SystemMidi> midi_;
  MidiOutHandle out_ = nullptr;
};

TEST_F(SynthDriverTest, NotesSoundAndProgramsChange) {
  send(0xC3, 24, 0);  // nylon guitar on channel 4
  send(0x93, 60, 100);
  settle();
  EXPECT_EQ(synth_->program(3), 24);
  EXPECT_GT(synth_->active_voices(), 0);
}

TEST_F(SynthDriverTest, EveryMessageOfResetDevicesReachesIt) {
  for (int channel = 0; channel < 16; ++channel) {
    send(0xE0 | channel, 0, 127);   // bent up
    send(0xB0 | channel, 1, 90);    // modulation
    send(0xB0 | channel, 64, 127);  // sustain down
  }
  settle();
  EXPECT_EQ(synth_->controller(9, 1), 90);
  // The 80 messages of Reset Devices, as the engine sends them.
  for (int channel = 0; channel < 16; ++channel) {
    send(0xE0 | channel, 0, 64);
    send(0xB0 | channel, 1, 0);
    send(0xD0 | channel, 0, 0);
    send(0xB0 | channel, 64, 0);
    send(0xB0 | channel, 123, 0);
  }
  settle();
  for (int channel = 0; channel < 16; ++channel) {
    EXPECT_EQ(synth_->pitch_bend(channel), 8192) << channel;
    EXPECT_EQ(synth_->controller(channel, 1), 0) << channel;
    EXPECT_EQ(synth_->controller(channel, 64), 0) << channel;
  }
}

TEST(SynthDriverStart, FailsWithoutItsSoundfont) {
  std::atomic<uint32_t> interval{6};
  SynthDriver::Options options;
  options.soundfont = "/nonexistent/none.sf2";
  options.audio_driver = "file";
  options.audio_file = "/dev/null";
  EXPECT_EQ(SynthDriver::start(options, interval), nullptr);
}

TEST(SynthDriverStart, FailsWhenItsAudioDriverCannotStart) {
  std::atomic<uint32_t> interval{6};
  SynthDriver::Options options;
  options.audio_driver = "no-such-driver";
  EXPECT_EQ(SynthDriver::start(options, interval), nullptr);
}

}  // namespace
}  // namespace tarvel::system
