// Where the built-in synthesizer's sound goes: through JACK audio when JACK
// is our port back-end (its ports connected to the system's playback
// ports), otherwise through the desktop's sound server (PipeWire or
// PulseAudio where present), then straight to ALSA.
#pragma once

#include <string>
#include <vector>

namespace tarvel::system {

struct SynthAudio {
  std::string driver;  // one FluidSynth audio driver; empty: the order below
  bool through_jack = false;  // JACK is our port back-end
};

// FluidSynth's audio drivers to try, in order, out of those it was built
// with (available).
std::vector<std::string> synth_audio_drivers(
    const SynthAudio& wanted, const std::vector<std::string>& available);

// The audio drivers this FluidSynth was built with.
std::vector<std::string> available_synth_audio_drivers();

}  // namespace tarvel::system
