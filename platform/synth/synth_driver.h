// The output mapper: FluidSynth with a General MIDI soundfont, playing
// through JACK audio when JACK is our port back-end, else through the
// desktop's sound server or ALSA (see synth_audio.h). Messages reach the
// synthesizer at their delivery time from a delivery thread per open
// handle.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "platform/synth/output_only_driver.h"
#include "platform/synth/synth_audio.h"
#include "platform/synth/synth_jack_output.h"
#include "platform/timing/delivery_thread.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;
struct _fluid_audio_driver_t;

namespace tarvel::system {

// The soundfonts tried in order: the system's default GM soundfont, then
// Debian's timgm6mb-soundfont.
inline constexpr const char* kSoundfontPaths[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
};
inline constexpr const char* kSynthName = "Built-in GM Synthesizer";

class SynthDriver final : public OutputOnlyDriver {
 public:
  struct Options {
    std::string soundfont;  // empty: the first of kSoundfontPaths found
    SynthAudio audio;
    std::string audio_file;  // output file of the "file" driver
    // Through JACK: the server (empty: the default one) and the name of
    // the synthesizer's own JACK client.
    std::string jack_server;
    std::string jack_client_name;
  };
  // nullptr when FluidSynth, the soundfont or every audio driver fails;
  // then why (if given) says which, in a few words for the user.
  static std::unique_ptr<SynthDriver> start(
      const Options& options, const std::atomic<uint32_t>& timer_interval_ms,
      std::string* why = nullptr);
  ~SynthDriver() override;
  // The soundfont start() would load (chosen, else the first of
  // kSoundfontPaths found); empty when there is none to read.
  static std::string find_soundfont(const std::string& chosen);

  MmResult attach_output(std::size_t slot, const std::string& name,
                         OutputQueue& queue) override;
  void detach_output(std::size_t slot) override;

  // Any thread: what the synthesizer holds now (voices sounding, a
  // channel's program, controller and pitch bend), for the tests.
  int active_voices() const;
  int program(int channel) const;
  int controller(int channel, int number) const;
  int pitch_bend(int channel) const;
  const std::string& soundfont() const { return soundfont_; }
  // The FluidSynth audio driver that plays.
  const std::string& audio_driver() const { return audio_driver_; }
  // On JACK: whether the synthesizer's own client still has its server.
  bool sound_alive() const noexcept {
    return !jack_output_ || jack_output_->alive();
  }

 private:
  explicit SynthDriver(const std::atomic<uint32_t>& timer_interval_ms);
  static void play(void* self, uint32_t message);
  // Opens the sound output of that name; true when it plays.
  bool open_audio(const std::string& name, std::string& why);
  bool open_alsa_audio();

  const std::atomic<uint32_t>& timer_interval_ms_;
  _fluid_hashtable_t* settings_ = nullptr;
  _fluid_synth_t* synth_ = nullptr;
  _fluid_audio_driver_t* audio_ = nullptr;
  std::unique_ptr<SynthJackOutput> jack_output_;
  std::string soundfont_;
  std::string audio_driver_;
  std::array<std::unique_ptr<DeliveryThread>, kMaxPorts> deliveries_;
};

}  // namespace tarvel::system
