/*
 * Plays output queues through one FluidSynth instance. start() builds settings, synthesizer and
 * audio driver in that order, each needing the one before. Each attached slot then gets a delivery
 * thread that takes messages from its queue and hands them to play(), which turns them into
 * FluidSynth calls. All slots share the one synthesizer, so the threads must end before it is
 * deleted.
 */
#include "platform/system/synth_driver.h"

#include <fluidsynth.h>
#include <unistd.h>

namespace tarvel::system {

// Returns nullptr on any failure; the half-built driver is then destroyed, and the destructor
// skips whatever was not created yet.
std::unique_ptr<SynthDriver> SynthDriver::start(
    const Options& options, const std::atomic<uint32_t>& timer_interval_ms) {
  std::unique_ptr<SynthDriver> driver(new SynthDriver(timer_interval_ms));
  std::string soundfont = options.soundfont;
  if (soundfont.empty()) {
    for (const char* path : kSoundfontPaths) {
      if (access(path, R_OK) == 0) {
        soundfont = path;
        break;
      }
    }
  }
  // The search above runs only when no soundfont was named, so a named file that cannot be read
  // fails here instead of being replaced by an installed one.
  if (soundfont.empty() || access(soundfont.c_str(), R_OK) != 0) return nullptr;
  driver->soundfont_ = soundfont;
  driver->settings_ = new_fluid_settings();
  if (!driver->settings_) return nullptr;
  // Settings have to be in place before the synthesizer and audio driver are created from them; an
  // empty option leaves FluidSynth's own default.
  if (!options.audio_driver.empty())
    fluid_settings_setstr(driver->settings_, "audio.driver",
                          options.audio_driver.c_str());
  if (!options.audio_file.empty()) {
    fluid_settings_setstr(driver->settings_, "audio.file.name",
                          options.audio_file.c_str());
    fluid_settings_setstr(driver->settings_, "audio.file.type", "raw");
  }
  driver->synth_ = new_fluid_synth(driver->settings_);
  if (!driver->synth_ ||
      fluid_synth_sfload(driver->synth_, soundfont.c_str(), 1) == FLUID_FAILED)
    return nullptr;
  // Created last, since it begins to pull sound from the synthesizer at once, and by then the
  // soundfont is loaded.
  driver->audio_ = new_fluid_audio_driver(driver->settings_, driver->synth_);
  if (!driver->audio_) return nullptr;
  return driver;
}

SynthDriver::SynthDriver(const std::atomic<uint32_t>& timer_interval_ms)
    : timer_interval_ms_(timer_interval_ms) {}

SynthDriver::~SynthDriver() {
  // The delivery threads go first because play() uses the synthesizer, then the audio driver that
  // renders from it, and the settings last.
  for (auto& delivery : deliveries_) delivery.reset();
  if (audio_) delete_fluid_audio_driver(audio_);
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

// FluidSynth's calls take its own lock; they run on the delivery thread,
// never on the engine's.
void SynthDriver::play(void* self, uint32_t message) {
  fluid_synth_t* synth = static_cast<SynthDriver*>(self)->synth_;
  const int status = message & 0xFF;
  const int channel = status & 0x0F;
  const int data1 = (message >> 8) & 0x7F;
  const int data2 = (message >> 16) & 0x7F;
  switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, channel, data1); break;
    case 0x90:
      if (data2 == 0)
        fluid_synth_noteoff(synth, channel, data1);
      else
        fluid_synth_noteon(synth, channel, data1, data2);
      break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, data1, data2); break;
    case 0xB0: fluid_synth_cc(synth, channel, data1, data2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, data1); break;
    // The low seven bits come first: data bytes 0x00 and 0x40 give 0 | (64 << 7) = 8192, the
    // centre of the bend range.
    case 0xE0:
      fluid_synth_pitch_bend(synth, channel, data1 | (data2 << 7));
      break;
    default: break;  // system messages mean nothing to the synthesizer
  }
}

// The name is ignored, as there is only one destination; two slots playing on the same channel
// share its program and controllers.
MmResult SynthDriver::attach_output(std::size_t slot, const std::string&,
                                    OutputQueue& queue) {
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

// The preset starts at -1, which is the answer if the query writes nothing.
int SynthDriver::program(int channel) const {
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
