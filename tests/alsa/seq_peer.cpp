/*
 * Opens a non-blocking sequencer client with one input and one output port, through which a test
 * plays messages to other clients and collects what they send. Events arriving at the input port
 * are stamped with the real time of the peer's own queue. The offset between that queue and
 * CLOCK_MONOTONIC, measured once at the end of construction, turns stamps into monotonic time and
 * the times given to send_at() into queue time. Sent messages go to the subscribers of the output
 * port, so a connection has to exist first, made by play_into() or by the other side.
 */
#include "tests/alsa/seq_peer.h"

#include <poll.h>

#include <stdexcept>

#include "platform/alsa/seq_event_codec.h"
#include "platform/alsa/seq_ports.h"
#include "platform/alsa/seq_queue_clock.h"
#include "platform/timing/rt_clock.h"

namespace tarvel::test {
namespace {

using system::monotonic_us;

constexpr int kInputPool = 2000;  // the most the kernel allows

// ALSA reports errors as negative numbers, so ids such as the queue's and the port's can be
// checked the same way as plain results.
void check(int result, const char* what) {
  if (result < 0)
    throw std::runtime_error(std::string(what) + ": " + snd_strerror(result));
}

}  // namespace

SeqPeer::SeqPeer(const std::string& client_name) : name_(client_name) {
  check(snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK),
        "snd_seq_open");
  check(snd_seq_set_client_name(seq_, client_name.c_str()), "client name");
  client_ = snd_seq_client_id(seq_);
  // What a benchmark run records before it reads: the kernel empties a
  // client's input that overflows.
  check(snd_seq_set_client_pool_input(seq_, kInputPool), "input pool");
  // Allocated before the input port, whose description has to name the queue that stamps its
  // events.
  queue_ = snd_seq_alloc_queue(seq_);
  check(queue_, "alloc queue");
  snd_seq_port_info_t* port;
  snd_seq_port_info_alloca(&port);
  snd_seq_port_info_set_name(port, "in");
  snd_seq_port_info_set_capability(
      port, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
  snd_seq_port_info_set_type(port, SND_SEQ_PORT_TYPE_MIDI_GENERIC);
  // Together these three settings have the kernel stamp each event on delivery with the real time,
  // not the ticks, of queue_.
  snd_seq_port_info_set_timestamping(port, 1);
  snd_seq_port_info_set_timestamp_real(port, 1);
  snd_seq_port_info_set_timestamp_queue(port, queue_);
  check(snd_seq_create_port(seq_, port), "in port");
  in_port_ = snd_seq_port_info_get_port(port);
  out_port_ = snd_seq_create_simple_port(
      seq_, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC);
  check(out_port_, "out port");
  check(snd_seq_start_queue(seq_, queue_, nullptr), "start queue");
  // Starting the queue is itself an event in the output buffer; without the drain it would stay
  // there and the queue would stand still.
  check(snd_seq_drain_output(seq_), "drain");
  // Measured once the queue has been told to run; clock_drift_us() compares with this value later.
  offset_us_ = system::queue_clock_offset_us(seq_, queue_);
}

SeqPeer::~SeqPeer() {
  snd_seq_close(seq_);
}

std::string SeqPeer::in_name() const {
  return name_ + ":in";
}
std::string SeqPeer::out_name() const {
  return name_ + ":out";
}

// The walk goes on after a match, so found keeps the first one. When nothing matches, out is left
// untouched.
bool SeqPeer::find(const std::string& full_port_name, snd_seq_addr_t& out) {
  bool found = false;
  system::for_each_sequencer_port(
      seq_, [&](snd_seq_client_info_t& client, snd_seq_port_info_t& port) {
        if (found || std::string(snd_seq_client_info_get_name(&client)) + ":" +
                             snd_seq_port_info_get_name(&port) !=
                         full_port_name)
          return;
        out = *snd_seq_port_info_get_addr(&port);
        found = true;
      });
  return found;
}

int SeqPeer::count_clients(const std::string& name) {
  int count = 0;
  snd_seq_client_info_t* client;
  snd_seq_client_info_alloca(&client);
  // From -1 the query begins before the first client; a negative result marks the end.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq_, client) >= 0)
    if (name == snd_seq_client_info_get_name(client)) ++count;
  return count;
}

std::vector<std::string> SeqPeer::ports_of(const std::string& client_name) {
  std::vector<std::string> names;
  int owner = -1;
  system::for_each_sequencer_port(
      seq_, [&](snd_seq_client_info_t& client, snd_seq_port_info_t& port) {
        const int id = snd_seq_client_info_get_client(&client);
        // The first client with the name fixes owner. If clients 128 and 129 share it and 128 is
        // visited first, the ports of 129 are left out.
        if (owner < 0 && client_name == snd_seq_client_info_get_name(&client))
          owner = id;
        if (id == owner) names.emplace_back(snd_seq_port_info_get_name(&port));
      });
  return names;
}

bool SeqPeer::listen_to(const std::string& full_port_name) {
  snd_seq_addr_t sender;
  if (!find(full_port_name, sender)) return false;
  // Also false when the sequencer refuses the subscription.
  return snd_seq_connect_from(seq_, in_port_, sender.client, sender.port) >= 0;
}

bool SeqPeer::play_into(const std::string& full_port_name) {
  snd_seq_addr_t dest;
  if (!find(full_port_name, dest)) return false;
  return snd_seq_connect_to(seq_, out_port_, dest.client, dest.port) >= 0;
}

// Leaves the delivery open: the caller makes the event direct or schedules it.
snd_seq_event_t SeqPeer::event_to_subscribers(uint32_t message) const {
  snd_seq_event_t event;
  snd_seq_ev_clear(&event);
  if (!system::short_message_to_event(message, event))
    throw std::invalid_argument("not a short message");
  snd_seq_ev_set_source(&event, out_port_);
  snd_seq_ev_set_subs(&event);
  return event;
}

void SeqPeer::send(uint32_t message) {
  snd_seq_event_t event = event_to_subscribers(message);
  snd_seq_ev_set_direct(&event);
  check(snd_seq_event_output_direct(seq_, &event), "send");
}

void SeqPeer::send_at(uint32_t message, int64_t time_us) {
  snd_seq_event_t event = event_to_subscribers(message);
  // With an offset of 5000000, a time_us of 5250000 becomes 250000 us on the queue.
  const snd_seq_real_time_t time = system::to_real_time(time_us - offset_us_);
  // The 0 marks the time as absolute, not relative to now.
  snd_seq_ev_schedule_real(&event, queue_, 0, &time);
  int result;
  // A non-blocking client gets -EAGAIN while there is no room for the event, so it tries again
  // every millisecond. Any other error leaves the loop for check().
  while ((result = snd_seq_event_output_direct(seq_, &event)) == -EAGAIN)
    system::sleep_until_us(monotonic_us() + 1000);
  check(result, "send_at");
}

int64_t SeqPeer::clock_drift_us() const {
  return system::queue_clock_offset_us(seq_, queue_) - offset_us_;
}

int64_t SeqPeer::to_monotonic(const snd_seq_real_time_t& time) const {
  return system::real_time_us(time) + offset_us_;
}

std::optional<Received> SeqPeer::receive(int64_t timeout_us) {
  // Fixed once, so events skipped below do not lengthen the wait.
  const int64_t deadline = monotonic_us() + timeout_us;
  for (;;) {
    snd_seq_event_t* event = nullptr;
    const int result = snd_seq_event_input(seq_, &event);
    if (result >= 0 && event) {
      const uint32_t message = system::event_to_short_message(*event);
      // An event without a short message is dropped and the next one read at once.
      if (message == 0) continue;
      Received received;
      received.message = message;
      received.source = event->source;
      received.time_us =
          (event->flags & SND_SEQ_TIME_STAMP_MASK) == SND_SEQ_TIME_STAMP_REAL
              ? to_monotonic(event->time.time)
              : monotonic_us();
      return received;
    }
    // -EAGAIN means nothing is waiting and -ENOSPC that input was lost to an overflow; both go on
    // to wait. Other errors end like a timeout.
    if (result != -EAGAIN && result != -ENOSPC) return std::nullopt;
    const int64_t left = deadline - monotonic_us();
    if (left <= 0) return std::nullopt;
    pollfd descriptors[4];
    const int count = snd_seq_poll_descriptors(seq_, descriptors, 4, POLLIN);
    // Rounded up to whole milliseconds: 500 us left gives 1, where a plain division would give 0
    // and a busy loop.
    poll(descriptors, count, static_cast<int>(left / 1000) + 1);
  }
}

// Each message starts the quiet time anew, so the call can last much longer than quiet_us.
std::vector<Received> SeqPeer::receive_until_quiet(int64_t quiet_us) {
  std::vector<Received> all;
  while (auto received = receive(quiet_us)) all.push_back(*received);
  return all;
}

}  // namespace tarvel::test
