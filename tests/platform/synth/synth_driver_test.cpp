// The output mapper: FluidSynth with the GM soundfont. The audio goes to
// FluidSynth's file driver here (a test machine has no sound card); the
// program uses the default driver.
#include "platform/synth/synth_driver.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/midi_protocol.h"
#include "platform/system/system_midi.h"
#include "platform/timing/rt_clock.h"

namespace tarvel::system {
namespace {

// Sends packed MIDI messages through SystemMidi into a real FluidSynth instance and reads the
// resulting channel state back from the SynthDriver. Delivery is timed, so a test has to settle
// between sending and checking. Further tests need no open port: they check the reasons given for
// a failed start and the order in which audio drivers are tried.
class SynthDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SynthDriver::Options options;
    options.audio.driver = "file";
    options.audio_file = "/dev/null";
    synth_ = SynthDriver::start(options, interval_);
    // Skipping returns from here with midi_ still null, and TearDown runs all the same, which is
    // why it tests midi_ first.
    if (!synth_) GTEST_SKIP() << "no GM soundfont installed";
    midi_ = std::make_unique<SystemMidi>(nullptr, synth_.get(), kSynthName);
    midi_->out_count();
    ASSERT_EQ(midi_->out_open(out_, kMidiMapper), kMmNoError);
  }
  void TearDown() override {
    if (midi_) midi_->out_close(out_);
  }
  void send(uint8_t status, uint8_t data1, uint8_t data2) {
    ASSERT_EQ(midi_->out_send(
                  out_, ShortMessage::make(status, data1, data2).packed(), -1),
              kMmNoError);
  }
  // Everything sent so far has had its delivery time.
  void settle() {
    // Waits out the output latency counted from now, plus a margin of 20000 us for the synthesizer
    // to act on the last message.
    sleep_until_us(monotonic_us() + output_latency_us(1, 0) + 20000);
  }

  // Members are destroyed in reverse order: midi_ goes before the synth_ whose raw pointer it was
  // given, and interval_ outlasts both.
  std::atomic<uint32_t> interval_{1};
  std::unique_ptr<SynthDriver> synth_;
  std::unique_ptr<SystemMidi> midi_;
  MidiOutHandle out_ = nullptr;
};

TEST_F(SynthDriverTest, NotesSoundAndProgramsChange) {
  // The low four bits of the status byte are the channel counted from zero, so 0xC3 is read back
  // as program(3).
  send(0xC3, 24, 0);  // nylon guitar on channel 4
  send(0x93, 60, 100);
  settle();
  EXPECT_EQ(synth_->program(3), 24);
  EXPECT_GT(synth_->active_voices(), 0);
}

TEST_F(SynthDriverTest, EveryMessageOfResetDevicesReachesIt) {
  for (int channel = 0; channel < 16; ++channel) {
    // The second data byte holds the high seven bits: 127 * 128 = 16256, far from the centre of
    // 8192.
    send(0xE0 | channel, 0, 127);   // bent up
    send(0xB0 | channel, 1, 90);    // modulation
    send(0xB0 | channel, 64, 127);  // sustain down
  }
  settle();
  // Proves that the first round arrived; otherwise the zeros checked at the end could just be
  // values that never changed.
  EXPECT_EQ(synth_->controller(9, 1), 90);
  // The 80 messages of Reset Devices, as the engine sends them.
  for (int channel = 0; channel < 16; ++channel) {
    // 64 * 128 + 0 = 8192, the centre value expected below.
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

// A failed start returns null and fills `why`; each case looks for a fragment of that text, so the
// rest of the wording may change.
TEST(SynthDriverStart, SaysWhyItCannotStart) {
  struct Case {
    const char* what;
    const char* soundfont;  // empty: the installed one
    const char* driver;
    const char* reason_has;
  };
  const Case cases[] = {
      {"no soundfont", "/nonexistent/none.sf2", "file", "soundfont"},
      {"no sound output", "", "no-such-driver",
       "no sound output opens (tried no-such-driver)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<uint32_t> interval{6};
    SynthDriver::Options options;
    options.soundfont = c.soundfont;
    options.audio.driver = c.driver;
    options.audio_file = "/dev/null";
    std::string why;
    EXPECT_EQ(SynthDriver::start(options, interval, &why), nullptr);
    EXPECT_NE(why.find(c.reason_has), std::string::npos) << why;
  }
}

TEST(SynthAudioDrivers, JackFirstWhenItIsTheBackEndThenTheDesktopThenAlsa) {
  const std::vector<std::string> debian = {"alsa", "file",       "jack",
                                           "oss",  "pulseaudio", "sdl2"};
  const std::vector<std::string> with_pipewire = {"alsa", "jack", "pipewire",
                                                  "pulseaudio"};
  struct Case {
    const char* what;
    SynthAudio wanted;
    // Null stands for an empty list, replaced by `none` in the loop.
    const std::vector<std::string>* available;
    std::vector<std::string> expected;
  };
  // With no name given, the result keeps a fixed preference order, not that of the available list,
  // and leaves out drivers such as "file" and "oss". JACK appears only when the flag is set. A
  // name given overrides all this: "file" comes back alone even with the flag true.
  const Case cases[] = {
      {"JACK back-end", {"", true}, &debian, {"jack", "pulseaudio", "alsa"}},
      {"ALSA back-end", {"", false}, &debian, {"pulseaudio", "alsa"}},
      {"a FluidSynth with PipeWire",
       {"", false},
       &with_pipewire,
       {"pipewire", "pulseaudio", "alsa"}},
      {"JACK and PipeWire",
       {"", true},
       &with_pipewire,
       {"jack", "pipewire", "pulseaudio", "alsa"}},
      {"a driver asked for by name", {"file", true}, &debian, {"file"}},
      {"a FluidSynth without any", {"", true}, nullptr, {}},
  };
  const std::vector<std::string> none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(synth_audio_drivers(c.wanted, c.available ? *c.available : none),
              c.expected);
  }
}

TEST(SynthAudioDrivers, ThisFluidSynthHasADesktopOrAlsaOutput) {
  // Uses the list of the FluidSynth actually linked. Without the JACK flag, a library offering
  // only JACK or file output would give an empty result and fail here.
  const auto drivers =
      synth_audio_drivers({"", false}, available_synth_audio_drivers());
  EXPECT_FALSE(drivers.empty());
}

}  // namespace
}  // namespace tarvel::system
