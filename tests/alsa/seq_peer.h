// Another program on the ALSA sequencer, for the tests in the guest: a
// client of its own with an input and an output port, whose input is
// time-stamped by a queue of its own, so that what it records carries the
// kernel's delivery time, not the moment the test got round to reading it.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/midi_protocol.h"

namespace tarvel::test {

// A short message from its status and data bytes.
constexpr uint32_t short_message(int status, int data1 = 0, int data2 = 0) {
  return ShortMessage::make(status, data1, data2).packed();
}

struct Received {
  uint32_t message = 0;
  int64_t time_us = 0;  // CLOCK_MONOTONIC when the event reached the peer
  snd_seq_addr_t source{};
};

class SeqPeer {
 public:
  explicit SeqPeer(const std::string& client_name);
  ~SeqPeer();
  SeqPeer(const SeqPeer&) = delete;
  SeqPeer& operator=(const SeqPeer&) = delete;

  int client() const { return client_; }
  std::string in_name() const;  // "client:port", as our lists show it
  std::string out_name() const;

  // Subscriptions from the peer's side; false when the port is not there.
  bool listen_to(const std::string& full_port_name);
  bool play_into(const std::string& full_port_name);

  // Sends at once to the peer's subscribers.
  void send(uint32_t message);
  // Schedules on the peer's own queue, at time_us of CLOCK_MONOTONIC.
  void send_at(uint32_t message, int64_t time_us);

  // The next event that carries a short message, within timeout_us.
  std::optional<Received> receive(int64_t timeout_us);
  // Everything that arrives until quiet_us pass without an event.
  std::vector<Received> receive_until_quiet(int64_t quiet_us);

  // How many clients of the sequencer have this name, and the names of
  // the ports of the first of them.
  int count_clients(const std::string& name);
  std::vector<std::string> ports_of(const std::string& client_name);

  snd_seq_t* seq() { return seq_; }

  // How far the queue's time has moved off CLOCK_MONOTONIC since the
  // peer began: the stamps of what it receives are off by as much.
  int64_t clock_drift_us() const;

 private:
  bool find(const std::string& full_port_name, snd_seq_addr_t& out);
  snd_seq_event_t event_to_subscribers(uint32_t message) const;
  int64_t to_monotonic(const snd_seq_real_time_t& time) const;

  snd_seq_t* seq_ = nullptr;
  int client_ = -1;
  int in_port_ = -1;
  int out_port_ = -1;
  int queue_ = -1;
  std::string name_;
  int64_t offset_us_ = 0;  // CLOCK_MONOTONIC minus the queue's time
};

}  // namespace tarvel::test
