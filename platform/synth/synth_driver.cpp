/*
 * Runs FluidSynth as a MIDI output: queued short messages are taken by one delivery thread per
 * slot, turned into synthesizer calls by play(), and rendered by whichever audio output opened
 * first. start() builds everything in a fixed order: soundfont, JACK client, settings,
 * synthesizer, then audio. The synthesizer is shared by all slots, so two slots sending on the
 * same channel affect the same program and controllers. Teardown runs from the delivery threads
 * back to the settings.
 */
#include "platform/synth/synth_driver.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <unistd.h>

#include "platform/midi_protocol.h"
#include "platform/synth/library_messages.h"

namespace tarvel::system {

namespace {

constexpr const char* kJackAudio = "jack";
constexpr const char* kAlsaAudio = "alsa";
constexpr const char* kAlsaDeviceSetting = "audio.alsa.device";

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The first sound card's device, through ALSA's conversions; empty when
// the system has no card.
std::string first_alsa_hardware_device() {
  // ALSA takes -1 as a request for the first card and leaves -1 when there is none. Card 0 gives
  // "plughw:0".
  int card = -1;
  if (snd_card_next(&card) < 0 || card < 0) return "";
  return "plughw:" + std::to_string(card);
}

}  // namespace

std::string SynthDriver::find_soundfont(const std::string& chosen) {
  // An unreadable chosen file gives an empty result instead of falling back to the default paths,
  // so start() fails and doesn't play another font.
  if (!chosen.empty()) return access(chosen.c_str(), R_OK) == 0 ? chosen : "";
  for (const char* path : kSoundfontPaths)
    if (access(path, R_OK) == 0) return path;
  return "";
}

std::unique_ptr<SynthDriver> SynthDriver::start(
    const Options& options, const std::atomic<uint32_t>& timer_interval_ms,
    std::string* why) {
  std::string ignored;
  std::string& reason = why ? *why : ignored;
  quiet_library_messages();
  const FluidErrorCapture errors;
  // Held by the unique_ptr from here on, so each early return below also frees whatever was
  // already made; the destructor accepts members that are still null.
  std::unique_ptr<SynthDriver> driver(new SynthDriver(timer_interval_ms));
  driver->soundfont_ = find_soundfont(options.soundfont);
  if (driver->soundfont_.empty()) {
    reason =
        "no General MIDI soundfont is installed (the package "
        "timgm6mb-soundfont has one)";
    return nullptr;
  }
  const std::vector<std::string> tried =
      synth_audio_drivers(options.audio, available_synth_audio_drivers());
  std::string jack_why;
  // A failed open is not final: jack_output_ stays null, jack_why keeps the cause, and the loop
  // below moves on to the next name.
  if (!tried.empty() && tried.front() == kJackAudio) {
    // Opened before the synthesizer, which then renders at the server's
    // rate.
    driver->jack_output_ = SynthJackOutput::open(
        options.jack_server, options.jack_client_name, jack_why);
  }
  driver->settings_ = new_fluid_settings();
  if (driver->settings_ && driver->jack_output_)
    fluid_settings_setnum(driver->settings_, "synth.sample-rate",
                          driver->jack_output_->sample_rate());
  if (driver->settings_) driver->synth_ = new_fluid_synth(driver->settings_);
  if (!driver->synth_) {
    reason = "FluidSynth does not start";
    return nullptr;
  }
  // The final 1 resets the channels' presets, so that they take their programs from the font just
  // loaded.
  if (fluid_synth_sfload(driver->synth_, driver->soundfont_.c_str(), 1) ==
      FLUID_FAILED) {
    reason = "FluidSynth cannot load " + driver->soundfont_;
    return nullptr;
  }
  fluid_settings_t* settings = driver->settings_;
  // Set before the loop, because an audio driver reads its settings when it is created.
  if (!options.audio_file.empty()) {
    fluid_settings_setstr(settings, "audio.file.name",
                          options.audio_file.c_str());
    fluid_settings_setstr(settings, "audio.file.type", "raw");
  }
  for (const std::string& name : tried) {
    if (driver->open_audio(name, jack_why)) {
      driver->audio_driver_ = name;
      return driver;
    }
  }
  // The parts join into one line, such as "no sound output opens (tried jack, alsa): no JACK
  // server answers", followed by FluidSynth's last error if there is one.
  reason = tried.empty()
               ? std::string("FluidSynth has no audio output")
               : "no sound output opens (tried " + joined(tried) + ")";
  if (!jack_why.empty()) reason += ": " + jack_why;
  if (!errors.last_error().empty()) reason += ": " + errors.last_error();
  return nullptr;
}

bool SynthDriver::open_audio(const std::string& name, std::string& why) {
  if (name == kJackAudio) {
    // Opened (or not) before the synthesizer was made.
    if (jack_output_ && jack_output_->start(synth_, why)) return true;
    // A client that did not start is dropped here, before another output is tried; sound_alive()
    // then no longer depends on it.
    jack_output_.reset();
    return false;
  }
  fluid_settings_setstr(settings_, "audio.driver", name.c_str());
  if (name == kAlsaAudio) return open_alsa_audio();
  audio_ = new_fluid_audio_driver(settings_, synth_);
  return audio_ != nullptr;
}

// ALSA's "default" may point at a sound server that does not run (a
// desktop's configuration); then the first sound card itself.
bool SynthDriver::open_alsa_audio() {
  audio_ = new_fluid_audio_driver(settings_, synth_);
  if (audio_) return true;
  const std::string card = first_alsa_hardware_device();
  if (card.empty()) return false;
  // The setting must change before the second attempt, which creates a new driver from the same
  // settings.
  fluid_settings_setstr(settings_, kAlsaDeviceSetting, card.c_str());
  audio_ = new_fluid_audio_driver(settings_, synth_);
  return audio_ != nullptr;
}

SynthDriver::SynthDriver(const std::atomic<uint32_t>& timer_interval_ms)
    : timer_interval_ms_(timer_interval_ms) {}

SynthDriver::~SynthDriver() {
  // The order matters: the delivery threads call into synth_ and the audio outputs render from it,
  // so both go before it. The settings go last, since the synthesizer was created from them.
  for (auto& delivery : deliveries_) delivery.reset();
  jack_output_.reset();
  if (audio_) delete_fluid_audio_driver(audio_);
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

// FluidSynth's calls take its own lock; they run on the delivery thread,
// never on the engine's.
void SynthDriver::play(void* self, uint32_t message) {
  fluid_synth_t* synth = static_cast<SynthDriver*>(self)->synth_;
  const ShortMessage received(message);
  const int channel = received.channel();
  const int data1 = received.data1() & kDataMax;
  const int data2 = received.data2() & kDataMax;
  switch (received.kind()) {
    case kNoteOff: fluid_synth_noteoff(synth, channel, data1); break;
    case kNoteOn:
      // MIDI defines a note-on with velocity 0 as a note-off.
      if (data2 == 0)
        fluid_synth_noteoff(synth, channel, data1);
      else
        fluid_synth_noteon(synth, channel, data1, data2);
      break;
    case kPolyPressure:
      fluid_synth_key_pressure(synth, channel, data1, data2);
      break;
    case kControlChange: fluid_synth_cc(synth, channel, data1, data2); break;
    case kProgramChange:
      fluid_synth_program_change(synth, channel, data1);
      break;
    case kChannelPressure:
      fluid_synth_channel_pressure(synth, channel, data1);
      break;
    case kPitchBend:
      // Two seven-bit halves, low one first: data1 0 and data2 64 give 64 * 128 = 8192, the centre
      // of the 14-bit range.
      fluid_synth_pitch_bend(synth, channel, data1 | (data2 << 7));
      break;
    default: break;  // system messages mean nothing to the synthesizer
  }
}

MmResult SynthDriver::attach_output(std::size_t slot, const std::string&,
                                    OutputQueue& queue) {
  // The thread is handed this and the queue by address or reference, so the slot must be detached
  // before the queue goes away. The port name plays no part, as there is only one synthesizer.
  deliveries_[slot] = std::make_unique<DeliveryThread>(
      queue, timer_interval_ms_, 0, play, this);
  return kMmNoError;
}

void SynthDriver::detach_output(std::size_t slot) {
  deliveries_[slot].reset();
}

int SynthDriver::active_voices() const {
  return fluid_synth_get_active_voice_count(synth_);
}

int SynthDriver::program(int channel) const {
  // The -1 is what callers get if FluidSynth writes no preset.
  int soundfont = 0, bank = 0, preset = -1;
  fluid_synth_get_program(synth_, channel, &soundfont, &bank, &preset);
  return preset;
}

int SynthDriver::controller(int channel, int number) const {
  int value = -1;
  fluid_synth_get_cc(synth_, channel, number, &value);
  return value;
}

int SynthDriver::pitch_bend(int channel) const {
  int value = -1;
  fluid_synth_get_pitch_bend(synth_, channel, &value);
  return value;
}

}  // namespace tarvel::system
