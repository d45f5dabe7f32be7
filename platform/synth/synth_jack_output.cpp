#include "platform/synth/synth_jack_output.h"

#include <fluidsynth.h>

#include "platform/jack/jack_client_open.h"
#include "platform/system/thread_name.h"

namespace tarvel::system {
namespace {

constexpr const char* kPortNames[2] = {"left", "right"};

void name_process_thread(void*) {
  name_current_thread("tarvel-synth");
}

}  // namespace

std::unique_ptr<SynthJackOutput> SynthJackOutput::open(
    const std::string& server, const std::string& name, std::string& why) {
  jack_status_t status;
  jack_client_t* client =
      open_jack_client_under_free_name(server, name, 1, status);
  if (!client) {
    why = (status & JackServerFailed) ? "no JACK server answers"
                                      : "JACK refuses its client";
    return nullptr;
  }
  std::unique_ptr<SynthJackOutput> output(new SynthJackOutput(client));
  jack_set_thread_init_callback(client, name_process_thread, nullptr);
  jack_set_process_callback(client, on_process, output.get());
  jack_on_shutdown(client, on_shutdown, output.get());
  for (int i = 0; i < 2; ++i) {
    output->ports_[i] = jack_port_register(
        client, kPortNames[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!output->ports_[i]) {
      why = "JACK refuses its audio ports";
      return nullptr;
    }
  }
  return output;
}

SynthJackOutput::~SynthJackOutput() {
  // After its server died the handle is good for nothing but a close, and
  // the close is not safe either: libjack 2 frees the client when the next
  // one opens (the reopen of our ports may have done so already).
  if (!alive_.load()) return;
  if (active_) jack_deactivate(client_);
  jack_client_close(client_);
}

uint32_t SynthJackOutput::sample_rate() const {
  return jack_get_sample_rate(client_);
}

std::string SynthJackOutput::client_name() const {
  return alive() ? jack_get_client_name(client_) : std::string();
}

bool SynthJackOutput::start(fluid_synth_t* synth, std::string& why) {
  synth_.store(synth);
  if (jack_activate(client_) != 0) {
    why = "JACK does not run its client";
    return false;
  }
  active_ = true;
  connect_to_playback();
  return true;
}

void SynthJackOutput::connect_to_playback() {
  const char** playback =
      jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                     JackPortIsPhysical | JackPortIsInput);
  if (!playback) return;
  // Left to the first, right to the second; a single output gets both.
  for (int i = 0; i < 2 && playback[0]; ++i) {
    const char* target = playback[i == 1 && playback[1] ? 1 : 0];
    jack_connect(client_, jack_port_name(ports_[i]), target);
  }
  jack_free(playback);
}

// Process thread: FluidSynth renders the cycle straight into the ports'
// buffers (what its own JACK driver does too).
int SynthJackOutput::on_process(jack_nframes_t frames, void* opaque) {
  auto* self = static_cast<SynthJackOutput*>(opaque);
  auto* left =
      static_cast<float*>(jack_port_get_buffer(self->ports_[0], frames));
  auto* right =
      static_cast<float*>(jack_port_get_buffer(self->ports_[1], frames));
  fluid_synth_t* synth = self->synth_.load(std::memory_order_acquire);
  if (!synth) {
    for (jack_nframes_t i = 0; i < frames; ++i) left[i] = right[i] = 0.0f;
    return 0;
  }
  fluid_synth_write_float(synth, static_cast<int>(frames), left, 0, 1, right, 0,
                          1);
  return 0;
}

// JACK's notification thread: no cycle comes any more.
void SynthJackOutput::on_shutdown(void* self) {
  static_cast<SynthJackOutput*>(self)->alive_.store(false);
}

}  // namespace tarvel::system
