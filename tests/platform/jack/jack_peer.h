// A JACK client standing in for another program: it records what reaches
// its input port, time-stamped to the frame, and plays what the test hands
// it. Feeding and recording are two clients, so that no cycle forms in the
// graph through our ports.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/lock_free_ring.h"

namespace tarvel::testing {

struct PeerEvent {
  uint64_t frame = 0;  // absolute frame time
  uint8_t bytes[8] = {};
  uint32_t size = 0;
};

class JackPeer {
 public:
  enum class Role { recorder, feeder };
  JackPeer(const std::string& server, const std::string& name, Role role);
  ~JackPeer();
  bool ok() const { return client_ != nullptr; }
  std::string port_name() const;
  bool connect(const std::string& from, const std::string& to);

  // Recorder: everything received so far (test thread).
  std::vector<PeerEvent> take();
  // Feeder: plays these bytes at the start of the next cycle (test thread).
  void play(std::vector<uint8_t> bytes);
  uint32_t sample_rate() const;

 private:
  static int process(jack_nframes_t frames, void* self);
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  Role role_;
  SpscRing<PeerEvent, 4096> events_;
  SpscRing<PeerEvent, 256> to_play_;
};

}  // namespace tarvel::testing
