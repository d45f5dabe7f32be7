/*
 * Runs a small JACK client that either records the MIDI events reaching its input port or plays
 * events into its output port, as its role decides. The process callback sits between two queues:
 * it fills one that take() drains and empties one that play() fills. Callers therefore exchange
 * events with JACK's thread without touching port buffers.
 */
#include "tests/platform/jack/jack_peer.h"

#include <algorithm>
#include <cstring>

namespace tarvel::testing {

JackPeer::JackPeer(const std::string& server, const std::string& name,
                   Role role)
    : role_(role) {
  jack_status_t status;
  // With these options the open fails if the server is not running or the name is taken, instead
  // of starting a server or renaming the client.
  client_ = jack_client_open(
      name.c_str(),
      static_cast<jack_options_t>(JackNoStartServer | JackServerName |
                                  JackUseExactName),
      &status, server.c_str());
  if (!client_) return;
  port_ = jack_port_register(
      client_, role == Role::recorder ? "record" : "feed",
      JACK_DEFAULT_MIDI_TYPE,
      role == Role::recorder ? JackPortIsInput : JackPortIsOutput, 0);
  // Set before activation, since cycles may start as soon as the client is active and the callback
  // reads port_.
  jack_set_process_callback(client_, process, this);
  if (!port_ || jack_activate(client_) != 0) {
    jack_client_close(client_);
    client_ = nullptr;
  }
}

JackPeer::~JackPeer() {
  if (client_) {
    jack_deactivate(client_);
    jack_client_close(client_);
  }
}

std::string JackPeer::port_name() const {
  return port_ ? jack_port_name(port_) : "";
}

bool JackPeer::connect(const std::string& from, const std::string& to) {
  return jack_connect(client_, from.c_str(), to.c_str()) == 0;
}

uint32_t JackPeer::sample_rate() const {
  return jack_get_sample_rate(client_);
}

std::vector<PeerEvent> JackPeer::take() {
  std::vector<PeerEvent> out;
  while (const PeerEvent* event = events_.front()) {
    out.push_back(*event);
    events_.pop();
  }
  return out;
}

void JackPeer::play(std::vector<uint8_t> bytes) {
  PeerEvent event;
  event.size = static_cast<uint32_t>(std::min<std::size_t>(bytes.size(), 8));
  std::memcpy(event.bytes, bytes.data(), event.size);
  // Retries while the queue is full; only the feeder's process callback makes room.
  while (!to_play_.try_push(event)) {
  }
}

int JackPeer::process(jack_nframes_t frames, void* self) {
  auto* peer = static_cast<JackPeer*>(self);
  void* buffer = jack_port_get_buffer(peer->port_, frames);
  const jack_nframes_t start = jack_last_frame_time(peer->client_);
  if (peer->role_ == Role::recorder) {
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) != 0) continue;
      PeerEvent recorded;
      // Widened before adding, so the sum cannot wrap at 32 bits: start 48000 and offset 17 give
      // frame 48017.
      recorded.frame = static_cast<uint64_t>(start) + event.time;
      recorded.size = static_cast<uint32_t>(std::min<size_t>(event.size, 8));
      std::memcpy(recorded.bytes, event.buffer, recorded.size);
      peer->events_.try_push(recorded);
    }
  } else {
    // JACK needs the buffer cleared each cycle before events are written, even when none are
    // queued.
    jack_midi_clear_buffer(buffer);
    while (const PeerEvent* event = peer->to_play_.front()) {
      // Offset 0 puts all events queued by now on the cycle's first frame, in the order played.
      jack_midi_event_write(buffer, 0, event->bytes, event->size);
      peer->to_play_.pop();
    }
  }
  return 0;
}

}  // namespace tarvel::testing
