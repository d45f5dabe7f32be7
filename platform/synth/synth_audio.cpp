/*
 * Works out which audio drivers to try, and in what order. One function asks FluidSynth which
 * drivers it offers, the other filters a fixed preference list against such an answer. Neither
 * keeps state between calls; the strings returned are copies.
 */
#include "platform/synth/synth_audio.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>

namespace tarvel::system {
namespace {

constexpr const char* kJackDriver = "jack";
// A desktop's sound server first: it mixes us with every other program
// and follows the user's choice of output. ALSA's default device last.
constexpr std::array<const char*, 3> kDesktopDrivers = {"pipewire",
                                                        "pulseaudio", "alsa"};

// The first argument is the caller's vector; copying option lets the names outlive the settings
// object.
void add_driver_name(void* names, const char*, const char* option) {
  static_cast<std::vector<std::string>*>(names)->emplace_back(option);
}

}  // namespace

std::vector<std::string> synth_audio_drivers(
    const SynthAudio& wanted, const std::vector<std::string>& available) {
  // An explicit choice skips the check against available.
  if (!wanted.driver.empty()) return {wanted.driver};
  std::vector<std::string> order;
  if (wanted.through_jack) order.emplace_back(kJackDriver);
  order.insert(order.end(), kDesktopDrivers.begin(), kDesktopDrivers.end());
  // With through_jack and only alsa and jack available, jack then alsa remain; the result may be
  // empty.
  std::erase_if(order, [&available](const std::string& driver) {
    return std::find(available.begin(), available.end(), driver) ==
           available.end();
  });
  return order;
}

std::vector<std::string> available_synth_audio_drivers() {
  std::vector<std::string> names;
  fluid_settings_t* settings = new_fluid_settings();
  if (!settings) return names;
  fluid_settings_foreach_option(settings, "audio.driver", &names,
                                add_driver_name);
  delete_fluid_settings(settings);
  return names;
}

}  // namespace tarvel::system
