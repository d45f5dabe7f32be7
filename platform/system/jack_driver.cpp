#include "platform/system/jack_driver.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/system/short_message.h"

namespace tarvel::system {
namespace {

constexpr const char* kVirtualInName = "in";
constexpr const char* kVirtualOutName = "out";
// How long a detach waits for a process call to end before it decides the
// server has stopped calling us.
constexpr int64_t kCycleWaitLimitUs = 1000000;
// How soon the input thread looks again at input it still holds.
constexpr int64_t kHeldRetryUs = 5000;

// libjack writes its complaints to stderr (a server that is not running
// is the usual case on a desktop without JACK); ours are result codes.
void quiet(const char*) {}

}  // namespace

std::unique_ptr<JackDriver> JackDriver::connect(
    const std::string& server_name, const std::string& client_name,
    const std::atomic<uint32_t>& timer_interval_ms) {
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  std::unique_ptr<JackDriver> driver(new JackDriver(
      server_name, client_name.empty() ? kVirtualPortName : client_name,
      timer_interval_ms));
  if (!driver->open_client()) return nullptr;
  driver->input_thread_ =
      std::thread([raw = driver.get()] { raw->run_input(); });
  return driver;
}

JackDriver::JackDriver(std::string server_name, std::string client_name,
                       const std::atomic<uint32_t>& timer_interval_ms)
    : server_name_(std::move(server_name)),
      client_name_(std::move(client_name)),
      timer_interval_ms_(timer_interval_ms) {}

JackDriver::~JackDriver() {
  stopping_.store(true);
  input_wake_.post();
  if (input_thread_.joinable()) input_thread_.join();
  close_client();
}

jack_client_t* JackDriver::open_first_free_name(jack_status_t& status) const {
  // JACK would rename a clashing client after its own fashion ("NAME-01");
  // we ask for exact names and number the copies as the window shows them.
  const int options = JackNoStartServer | JackUseExactName |
                      (server_name_.empty() ? 0 : JackServerName);
  for (int copy = 1; copy <= kMaxNumberedCopies; ++copy) {
    const std::string name = numbered_client_name(client_name_, copy);
    jack_client_t* client =
        jack_client_open(name.c_str(), static_cast<jack_options_t>(options),
                         &status, server_name_.c_str());
    // libjack 2 reports a taken name as a server error, not as
    // JackNameNotUnique; only a server that does not answer ends the search.
    if (client || (status & JackServerFailed)) return client;
  }
  return nullptr;
}

bool JackDriver::open_client() {
  jack_status_t status;
  client_ = open_first_free_name(status);
  if (!client_) return false;
  jack_set_process_callback(client_, on_process, this);
  jack_set_xrun_callback(client_, on_xrun, this);
  jack_set_buffer_size_callback(client_, on_buffer_size, this);
  jack_set_port_registration_callback(client_, on_port_registration, this);
  auto* life = new ClientLife;
  jack_on_shutdown(client_, on_shutdown, life);
  period_us_.store(static_cast<int64_t>(jack_get_buffer_size(client_)) *
                   1000000 / jack_get_sample_rate(client_));
  for (auto& entry : outs_) {
    entry.port.store(nullptr);
    entry.queue.store(nullptr);
  }
  for (auto& entry : ins_) {
    entry.port.store(nullptr);
    entry.target.store(nullptr);
  }
  outs_[0].port.store(jack_port_register(
      client_, kVirtualOutName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
  ins_[0].port.store(jack_port_register(
      client_, kVirtualInName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0));
  life_.store(life);
  if (!outs_[0].port.load() || !ins_[0].port.load() ||
      jack_activate(client_) != 0) {
    close_client();
    return false;
  }
  return true;
}

void JackDriver::close_client() {
  if (!client_) return;
  ClientLife* life = life_.exchange(nullptr);
  if (life && life->alive.load()) {
    jack_deactivate(client_);
    jack_client_close(client_);
    delete life;
  } else if (life) {
    // After the server died, libjack frees the zombie client itself when
    // the next client opens; closing it here would touch freed memory.
    dead_lives_.emplace_back(life);
  }
  client_ = nullptr;
}

// A server that died leaves our client a zombie; the next open connects
// afresh to whatever server runs now, so that ports can be reopened.
bool JackDriver::ensure_client() {
  if (alive()) return true;
  close_client();
  return open_client();
}

std::string JackDriver::virtual_port_name(bool output) const {
  jack_port_t* port = output ? outs_[0].port.load() : ins_[0].port.load();
  return port && alive() ? jack_port_name(port) : std::string();
}

void JackDriver::on_shutdown(void* life) {
  static_cast<ClientLife*>(life)->alive.store(false);
}

int JackDriver::on_xrun(void* self) {
  static_cast<JackDriver*>(self)->xruns_.fetch_add(1);
  return 0;
}

int JackDriver::on_buffer_size(jack_nframes_t frames, void* self) {
  auto* driver = static_cast<JackDriver*>(self);
  driver->period_us_.store(static_cast<int64_t>(frames) * 1000000 /
                           jack_get_sample_rate(driver->client_));
  return 0;
}

void JackDriver::on_port_registration(jack_port_id_t, int, void* self) {
  auto* driver = static_cast<JackDriver*>(self);
  // Counted before the notice is read: watch_ports() clears the notice and
  // then waits for the count, so no old notice runs after it returns.
  driver->notifying_.fetch_add(1);
  if (const PortsChanged notify = driver->watch_notify_.load())
    notify(driver->watch_context_.load());
  driver->notifying_.fetch_sub(1);
}

void JackDriver::watch_ports(PortsChanged notify, void* context) {
  watch_notify_.store(nullptr);
  while (notifying_.load() != 0) std::this_thread::yield();
  // The context goes first, so a notice that sees the new notify also
  // sees its context.
  watch_context_.store(context);
  watch_notify_.store(notify);
}

int JackDriver::on_process(jack_nframes_t frames, void* self) {
  static_cast<JackDriver*>(self)->process(frames);
  return 0;
}

void JackDriver::process(jack_nframes_t frames) noexcept {
  // Sequentially consistent with detach_output: either the detach sees
  // this call running and waits for it, or this call sees the detach.
  cycles_.fetch_add(1, std::memory_order_seq_cst);
  jack_nframes_t cycle_frames = 0;
  jack_time_t cycle_start = 0, next_start = 0;
  float period = 0;
  if (jack_get_cycle_times(client_, &cycle_frames, &cycle_start, &next_start,
                           &period) != 0 ||
      next_start <= cycle_start) {
    cycle_start = jack_get_time();
    next_start = cycle_start + static_cast<jack_time_t>(period_us_.load());
    cycle_frames = jack_last_frame_time(client_);
  }
  // The JACK clock and ours may differ by an offset; both read now.
  const double offset = static_cast<double>(monotonic_us()) -
                        static_cast<double>(jack_get_time());
  cycle_clock_.update(static_cast<double>(cycle_start) + offset,
                      static_cast<double>(next_start) + offset, frames,
                      cycle_frames);
  const double start = cycle_clock_.start_us();
  const auto start_us = static_cast<int64_t>(std::ceil(start));
  const auto end_us = static_cast<int64_t>(std::ceil(cycle_clock_.end_us()));
  const double frames_per_us = frames / (cycle_clock_.end_us() - start);
  const int64_t latency = output_latency_us(
      timer_interval_ms_.load(std::memory_order_relaxed), period_us_.load());

  for (auto& entry : outs_) {
    jack_port_t* port = entry.port.load(std::memory_order_acquire);
    if (!port) continue;
    void* buffer = jack_port_get_buffer(port, frames);
    jack_midi_clear_buffer(buffer);
    OutputQueue* queue = entry.queue.load(std::memory_order_seq_cst);
    if (!queue) continue;
    jack_nframes_t last_frame = 0;
    uint32_t message = 0;
    int64_t delivery_us = 0;
    while (queue->peek(latency, message, delivery_us) && delivery_us < end_us) {
      uint8_t bytes[3];
      const std::size_t length = unpack_short_message(message, bytes);
      if (length == 0) {
        queue->pop(delivery_us);
        continue;
      }
      jack_nframes_t frame = 0;
      if (delivery_us < start_us) {
        // What a closing port still owes goes out at once, by design.
        if (!queue->draining()) late_.fetch_add(1, std::memory_order_relaxed);
      } else {
        frame = static_cast<jack_nframes_t>(
            (static_cast<double>(delivery_us) - start) * frames_per_us);
      }
      frame = std::clamp(frame, last_frame, frames - 1);
      // A full buffer keeps the rest for the next cycle.
      if (jack_midi_event_write(buffer, frame, bytes, length) != 0) break;
      queue->pop(delivery_us);
      last_frame = frame;
    }
  }

  bool received = false;
  const double us_per_frame = 1.0 / frames_per_us;
  for (auto& entry : ins_) {
    jack_port_t* port = entry.port.load(std::memory_order_acquire);
    // Sequentially consistent with detach_input, as for the outputs.
    if (!port || !entry.target.load(std::memory_order_seq_cst)) continue;
    const uint32_t session = entry.session.load(std::memory_order_acquire);
    void* buffer = jack_port_get_buffer(port, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) != 0) continue;
      const uint32_t message = pack_short_message(event.buffer, event.size);
      if (message == 0) {
        if (!is_system_exclusive(event.buffer, event.size))
          malformed_.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      const auto time_us =
          static_cast<int64_t>(start + event.time * us_per_frame);
      if (entry.events.try_push(InputEvent{message, session, time_us}))
        received = true;
      else
        input_overflow_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (received) input_wake_.post();
  cycles_.fetch_add(1, std::memory_order_seq_cst);
}

void JackDriver::run_input() {
  input_realtime_.store(make_current_thread_realtime(kDeliveryPriority));
  while (!stopping_.load()) {
    int64_t next_due = -1;
    input_passes_.fetch_add(1, std::memory_order_seq_cst);
    const int64_t now = monotonic_us();
    for (auto& entry : ins_) {
      while (const InputEvent* event = entry.events.front()) {
        const int64_t due = event->time_us + kInputLatencyUs;
        if (due > now) {
          if (next_due < 0 || due < next_due) next_due = due;
          break;
        }
        InputTarget* target = entry.target.load(std::memory_order_seq_cst);
        if (target && event->session == entry.session.load())
          target->deliver(event->message, event->time_us);
        entry.events.pop();
      }
      // Held input goes on as the engine's queue drains: the engine wakes
      // us after its ticks, and a short wait covers a wake-up missed.
      InputTarget* target = entry.target.load(std::memory_order_seq_cst);
      if (target && target->deliver_held()) {
        const int64_t retry = monotonic_us() + kHeldRetryUs;
        if (next_due < 0 || retry < next_due) next_due = retry;
      }
    }
    input_passes_.fetch_add(1, std::memory_order_seq_cst);
    input_wake_.wait_until(next_due);
  }
}

namespace {

// Until the pass that was running (the counter odd) when this was called
// has ended. Bounded: a thread that has stopped is not waited for.
template <typename Live>
void wait_for_pass_end(const std::atomic<uint64_t>& passes, Live live) {
  const uint64_t seen = passes.load(std::memory_order_seq_cst);
  if ((seen & 1) == 0) return;
  const int64_t limit = monotonic_us() + kCycleWaitLimitUs;
  while (passes.load() == seen && live() && monotonic_us() < limit)
    std::this_thread::yield();
}

}  // namespace

void JackDriver::wait_for_cycle() {
  wait_for_pass_end(cycles_, [this] { return alive(); });
}

void JackDriver::wait_for_input_pass() {
  wait_for_pass_end(input_passes_, [] { return true; });
}

void JackDriver::list_ports(unsigned long flags,
                            std::vector<std::string>& names) {
  if (!ensure_client()) return;
  const char** ports =
      jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
  if (!ports) return;
  const std::string own = std::string(jack_get_client_name(client_)) + ":";
  for (const char** port = ports; *port; ++port)
    if (std::strncmp(*port, own.c_str(), own.size()) != 0)
      names.emplace_back(*port);
  jack_free(ports);
}

// Ports that receive from us are JACK inputs, and the other way round.
void JackDriver::list_outputs(std::vector<std::string>& names) {
  list_ports(JackPortIsInput, names);
}

void JackDriver::list_inputs(std::vector<std::string>& names) {
  list_ports(JackPortIsOutput, names);
}

jack_port_t* JackDriver::own_port(std::size_t entry, bool output) {
  std::atomic<jack_port_t*>& slot =
      output ? outs_[entry].port : ins_[entry].port;
  if (jack_port_t* port = slot.load()) return port;
  const std::string name =
      std::string(output ? kVirtualOutName : kVirtualInName) + " " +
      std::to_string(entry);
  jack_port_t* port =
      jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                         output ? JackPortIsOutput : JackPortIsInput, 0);
  slot.store(port, std::memory_order_release);
  return port;
}

MmResult JackDriver::attach_output(std::size_t slot, const std::string& name,
                                   OutputQueue& queue) {
  if (!ensure_client()) return kMmNoDriver;
  std::size_t entry = 0;
  if (name.empty()) {
    if (outs_[0].queue.load()) return kMmAllocated;
  } else {
    entry = 1 + slot;
    if (!jack_port_by_name(client_, name.c_str())) return kMmBadDeviceId;
    jack_port_t* port = own_port(entry, true);
    if (!port) return kMmError;
    jack_port_disconnect(client_, port);
    if (jack_connect(client_, jack_port_name(port), name.c_str()) != 0)
      return kMmError;
  }
  out_entry_of_slot_[slot] = entry;
  outs_[entry].queue.store(&queue, std::memory_order_release);
  return kMmNoError;
}

void JackDriver::detach_output(std::size_t slot) {
  OutEntry& entry = outs_[out_entry_of_slot_[slot]];
  // A release store here could be ordered after the read of the cycle
  // counter in wait_for_cycle (store then load, on two threads): the
  // process call would then still use the queue after this returned.
  entry.queue.store(nullptr, std::memory_order_seq_cst);
  wait_for_cycle();
  jack_port_t* port = entry.port.load();
  if (out_entry_of_slot_[slot] != 0 && port && alive())
    jack_port_disconnect(client_, port);
}

MmResult JackDriver::attach_input(std::size_t slot, const std::string& name,
                                  InputTarget& target) {
  if (!ensure_client()) return kMmNoDriver;
  std::size_t entry = 0;
  if (name.empty()) {
    if (ins_[0].target.load()) return kMmAllocated;
  } else {
    entry = 1 + slot;
    if (!jack_port_by_name(client_, name.c_str())) return kMmBadDeviceId;
    jack_port_t* port = own_port(entry, false);
    if (!port) return kMmError;
    jack_port_disconnect(client_, port);
    if (jack_connect(client_, name.c_str(), jack_port_name(port)) != 0)
      return kMmError;
  }
  in_entry_of_slot_[slot] = entry;
  ins_[entry].session.fetch_add(1);
  ins_[entry].target.store(&target, std::memory_order_release);
  return kMmNoError;
}

void JackDriver::detach_input(std::size_t slot) {
  InEntry& entry = ins_[in_entry_of_slot_[slot]];
  // Sequentially consistent, as in detach_output: a release store could be
  // ordered after the reads of the counters below.
  entry.target.store(nullptr, std::memory_order_seq_cst);
  wait_for_cycle();
  // The input thread may have read the target just before; let it finish
  // that pass.
  wait_for_input_pass();
  jack_port_t* port = entry.port.load();
  if (in_entry_of_slot_[slot] != 0 && port && alive())
    jack_port_disconnect(client_, port);
}

}  // namespace tarvel::system
