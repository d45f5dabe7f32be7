// The built-in synthesizer's sound on JACK: a client of its own with two
// audio ports, connected to the system's playback ports, that renders
// FluidSynth in its process callback. Ours rather than FluidSynth's own
// JACK driver, so that a client whose server died is never closed through
// the dead connection (libjack 2 frees such a client itself when the
// process next opens one, and a close after that touches freed memory).
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <memory>
#include <string>

struct _fluid_synth_t;

namespace tarvel::system {

class SynthJackOutput {
 public:
  // Opens the client under name (numbered when another client has it),
  // not yet running; nullptr when no server answers, and why says so.
  static std::unique_ptr<SynthJackOutput> open(const std::string& server,
                                               const std::string& name,
                                               std::string& why);
  // Stops and closes the client; one whose server died is only left.
  ~SynthJackOutput();
  SynthJackOutput(const SynthJackOutput&) = delete;
  SynthJackOutput& operator=(const SynthJackOutput&) = delete;

  uint32_t sample_rate() const;
  // Renders synth from now on (it must outlive this) and connects the
  // ports to the system's playback ports; false when JACK refuses.
  bool start(_fluid_synth_t* synth, std::string& why);
  // Any thread: false once the server has gone.
  bool alive() const noexcept { return alive_.load(); }
  std::string client_name() const;

 private:
  explicit SynthJackOutput(jack_client_t* client) : client_(client) {}
  static int on_process(jack_nframes_t frames, void* self);
  static void on_shutdown(void* self);
  void connect_to_playback();

  jack_client_t* const client_;
  jack_port_t* ports_[2] = {};
  std::atomic<_fluid_synth_t*> synth_{nullptr};
  std::atomic<bool> alive_{true};
  bool active_ = false;
};

}  // namespace tarvel::system
