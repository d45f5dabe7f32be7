// The built-in synthesizer on a JACK server of the test's own: with JACK as
// the port back-end it plays through JACK audio, connected to the system's
// playback ports. A separate client listens to its ports: a note sounds,
// and Reset Devices silences it.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/exports.h"
#include "engine/records.h"
#include "engine/setup_exports.h"
#include "platform/engine_host.h"
#include "platform/midi_protocol.h"
#include "platform/platform.h"
#include "platform/synth/synth_driver.h"
#include "platform/system/port_driver.h"
#include "platform/system/system_backends.h"
#include "tests/e2e/jack_server_suite.h"

namespace tarvel::testing {
namespace {

constexpr const char* kSynthClient = "Tarvel MIDI Arpeggiator Synth";
constexpr float kSoundPeak = 0.01f;    // a note at velocity 100 is far above
constexpr float kSilencePeak = 1e-4f;  // what is left once every voice ended
constexpr int kSilenceLimitMs = 3000;
constexpr uint8_t kChurchOrgan = 19;  // holds its sound as long as the key

void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A JACK client with two audio inputs that keeps the loudest sample it
// heard since the test last asked.
class Listener {
 public:
  explicit Listener(const std::string& server) {
    jack_status_t status;
    client_ = jack_client_open(
        "tarvel-test-listener",
        static_cast<jack_options_t>(JackNoStartServer | JackServerName),
        &status, server.c_str());
    if (!client_) return;
    for (int i = 0; i < 2; ++i)
      ports_[i] =
          jack_port_register(client_, i == 0 ? "left" : "right",
                             JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, process, this);
    if (jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~Listener() {
    if (client_) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
  bool ok() const { return client_ != nullptr; }

  // The synthesizer's audio outputs, by full name.
  std::vector<std::string> synth_outputs() const {
    std::vector<std::string> names;
    const std::string pattern = std::string("^") + kSynthClient + ":";
    const char** ports = jack_get_ports(
        client_, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    for (const char** port = ports; port && *port; ++port)
      names.emplace_back(*port);
    if (ports) jack_free(ports);
    return names;
  }
  std::vector<std::string> connections_of(const std::string& port) const {
    std::vector<std::string> names;
    jack_port_t* p = jack_port_by_name(client_, port.c_str());
    const char** linked =
        p ? jack_port_get_all_connections(client_, p) : nullptr;
    for (const char** name = linked; name && *name; ++name)
      names.emplace_back(*name);
    if (linked) jack_free(linked);
    return names;
  }
  bool listen_to(const std::vector<std::string>& outputs) {
    for (std::size_t i = 0; i < outputs.size() && i < 2; ++i)
      if (jack_connect(client_, outputs[i].c_str(),
                       jack_port_name(ports_[i])) != 0)
        return false;
    return true;
  }
  // The loudest sample over the next ms milliseconds.
  float peak_over(int ms) {
    peak_.store(0.0f);
    sleep_ms(ms);
    return peak_.load();
  }

 private:
  static int process(jack_nframes_t frames, void* self) {
    auto* listener = static_cast<Listener*>(self);
    float peak = listener->peak_.load(std::memory_order_relaxed);
    for (jack_port_t* port : listener->ports_) {
      const auto* samples =
          static_cast<const float*>(jack_port_get_buffer(port, frames));
      for (jack_nframes_t i = 0; i < frames; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    }
    listener->peak_.store(peak, std::memory_order_relaxed);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* ports_[2] = {};
  std::atomic<float> peak_{0.0f};
};

class SynthJackAudioTest : public JackServerSuite {
 protected:
  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "jackd did not start";
    platform::install_system_backends(jack_options(true));
    const platform::SystemStatus status = platform::system_status();
    ASSERT_EQ(status.ports, platform::PortApi::jack);
    if (!status.synth &&
        status.synth_problem.find("soundfont") != std::string::npos)
      GTEST_SKIP() << status.synth_problem;
    ASSERT_TRUE(status.synth) << status.synth_problem;
    // Listed, not running: nobody chose it yet.
    EXPECT_FALSE(status.synth_running);
  }
  void TearDown() override {
    if (engine_started_) cleanup_func_in_dll();
    platform::uninstall_system_backends();
  }

  // The engine as the program starts it with "Built-in GM Synthesizer" as
  // MIDI Out (list entry 1, the mapper).
  void start_engine() {
    DllData& data = *get_pointer_to_dll_data();
    data.out_device = 1;
    data.in_device = 0;
    data.sync_device = 0;
    data.timer_interval_ms = 6;
    engine_started_ = true;
    ASSERT_EQ(init_func_in_dll() & 0xFFFF, 0);
    ASSERT_NE(data.midi_out.load(), nullptr);
    const platform::SystemStatus status = platform::system_status();
    EXPECT_TRUE(status.synth_running) << status.synth_problem;
    EXPECT_EQ(status.synth_audio, "jack");
  }
  void send(uint32_t message) {
    platform::backend().send(get_pointer_to_dll_data()->midi_out.load(),
                             message, kSendNow);
  }

  bool engine_started_ = false;
};

TEST_F(SynthJackAudioTest, ItsClientRunsOnlyWhileAPortIsOpenOnIt) {
  Listener listener(server_->name());
  ASSERT_TRUE(listener.ok());
  EXPECT_TRUE(listener.synth_outputs().empty()) << "a client nobody chose";
  start_engine();
  EXPECT_EQ(listener.synth_outputs().size(), 2u);
  // Another output chosen: the synthesizer stops, and its client goes.
  ASSERT_EQ(reopen_output_in_dll(0), 1);
  EXPECT_FALSE(platform::system_status().synth_running);
  EXPECT_TRUE(listener.synth_outputs().empty()) << "it runs on unchosen";
  ASSERT_EQ(reopen_output_in_dll(1), 1);
  EXPECT_EQ(listener.synth_outputs().size(), 2u);
}

TEST_F(SynthJackAudioTest, ItsPortsGoToTheSystemsPlaybackPorts) {
  Listener listener(server_->name());
  ASSERT_TRUE(listener.ok());
  start_engine();
  const auto outputs = listener.synth_outputs();
  ASSERT_EQ(outputs.size(), 2u);
  for (const std::string& output : outputs) {
    const auto linked = listener.connections_of(output);
    EXPECT_TRUE(std::any_of(linked.begin(), linked.end(),
                            [](const std::string& name) {
                              return name.rfind("system:playback_", 0) == 0;
                            }))
        << output << " is not connected to the playback ports";
  }
}

TEST_F(SynthJackAudioTest, ANoteSoundsAndResetDevicesSilencesIt) {
  Listener listener(server_->name());
  ASSERT_TRUE(listener.ok());
  start_engine();
  ASSERT_TRUE(listener.listen_to(listener.synth_outputs()));
  EXPECT_LT(listener.peak_over(200), kSilencePeak) << "sound before a note";

  send(ShortMessage::make(kProgramChange, kChurchOrgan).packed());
  send(ShortMessage::make(kNoteOn, 60, 100).packed());
  EXPECT_GT(listener.peak_over(400), kSoundPeak) << "the note makes no sound";
  // An organ holds its note: a second later it still sounds.
  sleep_ms(600);
  EXPECT_GT(listener.peak_over(300), kSoundPeak) << "the note died away";

  EXPECT_EQ(reset_devices_in_dll(), 16);
  bool silent = false;
  for (int waited = 0; waited < kSilenceLimitMs && !silent; waited += 200)
    silent = listener.peak_over(200) < kSilencePeak;
  EXPECT_TRUE(silent) << "Reset Devices leaves the note sounding";
}

}  // namespace
}  // namespace tarvel::testing
