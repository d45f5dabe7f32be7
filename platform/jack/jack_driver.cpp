#include "platform/jack/jack_driver.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/jack/cycle_output.h"
#include "platform/jack/jack_client_open.h"
#include "platform/midi_protocol.h"
#include "platform/real_time_thread_local.h"
#include "platform/system/thread_name.h"
#include "platform/timing/rt_clock.h"

namespace tarvel::system {
namespace {

constexpr const char* kVirtualInName = "in";
constexpr const char* kVirtualOutName = "out";
// How long a detach waits for a process call to end before it decides the
// server has stopped calling us.
constexpr int64_t kCycleWaitLimitUs = 1000000;
// A cycle's start as JACK gives it lies at most this far back (a long
// period and a late wake-up); further back, or ahead, it is no reading.
constexpr int64_t kCycleStartAgeLimitUs = 1000000;

// The clock the process thread reads while it delivers input or runs the
// hook; kNoCycleTime on every other thread, and between those times.
constexpr int64_t kNoCycleTime = std::numeric_limits<int64_t>::min();
TARVEL_REAL_TIME_THREAD_LOCAL int64_t cycle_time_us = kNoCycleTime;
TARVEL_REAL_TIME_THREAD_LOCAL bool in_process_call = false;

class CycleTime {
 public:
  explicit CycleTime(int64_t us) noexcept { cycle_time_us = us; }
  ~CycleTime() { cycle_time_us = kNoCycleTime; }
  CycleTime(const CycleTime&) = delete;
  CycleTime& operator=(const CycleTime&) = delete;
};

// libjack writes its complaints to stderr (a server that is not running
// is the usual case on a desktop without JACK); ours are result codes.
void quiet(const char*) {}

// JACK's process thread runs the engine; named like our own threads.
void name_process_thread(void*) {
  name_current_thread("tarvel-jack");
}

}  // namespace

std::unique_ptr<JackDriver> JackDriver::connect(const std::string& server_name,
                                                const std::string& client_name,
                                                int64_t clock_origin_us,
                                                int first_copy) {
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  std::unique_ptr<JackDriver> driver(new JackDriver(
      server_name, client_name.empty() ? kVirtualPortName : client_name,
      clock_origin_us, first_copy));
  if (!driver->open_client()) return nullptr;
  return driver;
}

JackDriver::JackDriver(std::string server_name, std::string client_name,
                       int64_t clock_origin_us, int first_copy)
    : server_name_(std::move(server_name)),
      client_name_(std::move(client_name)),
      first_copy_(first_copy),
      clock_(clock_origin_us) {}

JackDriver::~JackDriver() {
  close_client();
}

bool JackDriver::open_client() {
  jack_status_t status;
  client_ = open_jack_client_under_free_name(server_name_, client_name_,
                                             first_copy_, status);
  if (!client_) return false;
  jack_set_thread_init_callback(client_, name_process_thread, nullptr);
  jack_set_process_callback(client_, on_process, this);
  jack_set_xrun_callback(client_, on_xrun, this);
  jack_set_buffer_size_callback(client_, on_buffer_size, this);
  jack_set_sample_rate_callback(client_, on_sample_rate, this);
  jack_set_freewheel_callback(client_, on_freewheel, this);
  jack_set_port_registration_callback(client_, on_port_registration, this);
  jack_set_latency_callback(client_, on_latency, this);
  playback_latency_frames_.store(0);
  auto* life = new ClientLife;
  life->driver = this;
  jack_on_shutdown(client_, on_shutdown, life);
  rate_.store(jack_get_sample_rate(client_));
  realtime_.store(jack_is_realtime(client_) != 0);
  // A new server's frames count from where the clock stands now.
  clock_.restart();
  out_entries_.store(0);
  in_entries_.store(0);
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
  out_entries_.store(1, std::memory_order_release);
  in_entries_.store(1, std::memory_order_release);
  life_.store(life);
  if (!outs_[0].port.load() || !ins_[0].port.load() ||
      jack_activate(client_) != 0) {
    close_client();
    return false;
  }
  transport_.attach(client_);
  return true;
}

void JackDriver::close_client() {
  if (!client_) return;
  transport_.attach(nullptr);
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

int64_t JackDriver::now_us() const noexcept {
  return cycle_time_us != kNoCycleTime ? cycle_time_us : clock_.now_us();
}

int64_t JackDriver::output_latency_us() const noexcept {
  const uint32_t rate = rate_.load(std::memory_order_relaxed);
  if (rate == 0) return 0;
  return static_cast<int64_t>(
             playback_latency_frames_.load(std::memory_order_relaxed)) *
         kUsPerSecond / rate;
}

OutputClock JackDriver::output_clock() const noexcept {
  OutputClock clock;
  // On the process thread the cycle's first frame, which the wall clock
  // read beside it can only have passed; elsewhere the clock by the wall.
  clock.now_us = [](const void* self) noexcept {
    const FrameClock& frames = static_cast<const JackDriver*>(self)->clock_;
    return in_process_call ? static_cast<int64_t>(std::floor(frames.start_us()))
                           : frames.now_us();
  };
  clock.latency_us = [](const void* self) noexcept {
    return static_cast<const JackDriver*>(self)->output_latency_us();
  };
  clock.context = this;
  return clock;
}

bool JackDriver::on_process_thread() noexcept {
  return in_process_call;
}

void JackDriver::set_cycle_hook(CycleHook* hook) {
  hook_.store(hook, std::memory_order_seq_cst);
  wait_for_cycle();
}

void JackDriver::wait_for_cycle() const {
  cycles_.wait_for_running_pass(kCycleWaitLimitUs, [this] { return alive(); });
}

void JackDriver::on_shutdown(void* opaque) {
  auto* life = static_cast<ClientLife*>(opaque);
  life->alive.store(false);
  if (CycleHook* hook = life->driver->hook_.load()) hook->on_server_gone();
}

int JackDriver::on_xrun(void* self) {
  static_cast<JackDriver*>(self)->xruns_.fetch_add(1);
  return 0;
}

// The frame clock takes each cycle's length as it comes.
int JackDriver::on_buffer_size(jack_nframes_t, void* self) {
  static_cast<JackDriver*>(self)->buffer_size_changes_.fetch_add(1);
  return 0;
}

int JackDriver::on_sample_rate(jack_nframes_t rate, void* self) {
  static_cast<JackDriver*>(self)->rate_.store(rate);
  return 0;
}

// In freewheel mode the server runs its cycles as fast as it can; the
// clock follows the frames, so the engine keeps its place in the music.
void JackDriver::on_freewheel(int starting, void* self) {
  static_cast<JackDriver*>(self)->freewheeling_.store(starting != 0);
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

// A client with a latency callback passes the latencies through itself
// (JACK's own passing is then off): as JACK would, each input port gets the
// widest playback latency of the outputs, each output the widest capture
// latency of the inputs. On the way the outputs' playback latency is kept.
void JackDriver::on_latency(jack_latency_callback_mode_t mode, void* self) {
  static_cast<JackDriver*>(self)->pass_latency_on(mode);
}

void JackDriver::pass_latency_on(jack_latency_callback_mode_t mode) noexcept {
  const bool playback = mode == JackPlaybackLatency;
  const std::size_t outs = out_entries_.load(std::memory_order_acquire);
  const std::size_t ins = in_entries_.load(std::memory_order_acquire);
  const auto widest = [mode](const auto& entries, std::size_t count) {
    jack_latency_range_t range{0, 0};
    bool any = false;
    for (std::size_t e = 0; e < count; ++e) {
      jack_port_t* port = entries[e].port.load(std::memory_order_acquire);
      if (!port) continue;
      jack_latency_range_t one;
      jack_port_get_latency_range(port, mode, &one);
      range.min = any ? std::min(range.min, one.min) : one.min;
      range.max = any ? std::max(range.max, one.max) : one.max;
      any = true;
    }
    return range;
  };
  const auto set_all = [mode](auto& entries, std::size_t count,
                              jack_latency_range_t range) {
    for (std::size_t e = 0; e < count; ++e) {
      jack_port_t* port = entries[e].port.load(std::memory_order_acquire);
      if (port) jack_port_set_latency_range(port, mode, &range);
    }
  };
  if (playback) {
    jack_latency_range_t range = widest(outs_, outs);
    playback_latency_frames_.store(range.max, std::memory_order_relaxed);
    set_all(ins_, ins, range);
  } else {
    set_all(outs_, outs, widest(ins_, ins));
  }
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
  // Sequentially consistent with the detaches: either a detach sees this
  // call running and waits for it, or this call sees the detach.
  cycles_.begin();
  in_process_call = true;
  begin_cycle(frames);
  transport_.on_cycle(client_, clock_, frames);
  deliver_input(frames);
  run_hook();
  write_output(frames);
  in_process_call = false;
  cycles_.end();
}

void JackDriver::begin_cycle(jack_nframes_t frames) noexcept {
  previous_start_us_ = clock_.start_us();
  jack_nframes_t first_frame = jack_last_frame_time(client_);
  int64_t began = FrameClock::kUnanchored;
  if (clock_.wants_anchor(first_frame)) {
    jack_nframes_t cycle_frame = 0;
    jack_time_t cycle_start = 0, next_start = 0;
    float period = 0;
    began = monotonic_us();
    if (jack_get_cycle_times(client_, &cycle_frame, &cycle_start, &next_start,
                             &period) == 0) {
      // JACK's clock and ours may differ by an offset; both read now.
      const int64_t since_start = static_cast<int64_t>(jack_get_time()) -
                                  static_cast<int64_t>(cycle_start);
      // While PipeWire changes a graph's driver a cycle may come with no
      // times (all zero): it is then taken as beginning now.
      if (since_start >= 0 && since_start < kCycleStartAgeLimitUs) {
        began -= since_start;
        first_frame = cycle_frame;
      }
    }
  }
  clock_.begin_cycle(first_frame, frames, rate_.load(), began);
  if (freewheeling_.load(std::memory_order_relaxed))
    freewheel_cycles_.fetch_add(1, std::memory_order_relaxed);
}

// Each event reaches its target now, stamped with the time of its frame;
// the target reads the same time as the clock while it takes it.
void JackDriver::deliver_input(jack_nframes_t frames) noexcept {
  const double start = clock_.start_us();
  const double us_per_frame = FrameClock::kUsPerSecond / clock_.rate();
  const std::size_t entries = in_entries_.load(std::memory_order_acquire);
  for (std::size_t e = 0; e < entries; ++e) {
    InEntry& entry = ins_[e];
    jack_port_t* port = entry.port.load(std::memory_order_acquire);
    InputTarget* target = entry.target.load(std::memory_order_seq_cst);
    if (!port || !target) continue;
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
          static_cast<int64_t>(std::floor(start + event.time * us_per_frame));
      if (ShortMessage(message).status() == kTimingClock)
        last_sync_clock_us_ = time_us;
      const CycleTime now(time_us);
      target->deliver(message, time_us);
    }
  }
}

// The hook (the engine's timer) runs on the clock of the cycle's end plus
// the look-ahead; input its taker had no room for follows once it ran.
void JackDriver::run_hook() noexcept {
  const auto look_ahead_end =
      static_cast<int64_t>(std::ceil(clock_.end_us())) + kLookAheadUs;
  if (CycleHook* hook = hook_.load(std::memory_order_seq_cst)) {
    const CycleTime now(look_ahead_end);
    hook->on_cycle();
  }
  const std::size_t entries = in_entries_.load(std::memory_order_acquire);
  for (std::size_t e = 0; e < entries; ++e) {
    InputTarget* target = ins_[e].target.load(std::memory_order_seq_cst);
    if (!target || !target->holding.load(std::memory_order_relaxed)) continue;
    const CycleTime now(static_cast<int64_t>(std::ceil(clock_.end_us())));
    target->deliver_held();
  }
}

void JackDriver::write_output(jack_nframes_t frames) noexcept {
  const auto end_us = static_cast<int64_t>(std::ceil(clock_.end_us()));
  CycleBounds cycle;
  cycle.frames = frames;
  cycle.latency_us =
      end_us - last_sync_clock_us_ < kSyncClockHoldUs ? kSyncLatencyUs : 0;
  cycle.previous_start_us = previous_start_us_;
  const std::size_t entries = out_entries_.load(std::memory_order_acquire);
  for (std::size_t e = 0; e < entries; ++e) {
    OutEntry& entry = outs_[e];
    jack_port_t* port = entry.port.load(std::memory_order_acquire);
    if (!port) continue;
    void* buffer = jack_port_get_buffer(port, frames);
    jack_midi_clear_buffer(buffer);
    OutputQueue* queue = entry.queue.load(std::memory_order_seq_cst);
    if (!queue) continue;
    const uint32_t late = write_queue_in_cycle(
        *queue, clock_, cycle,
        [buffer](uint32_t frame, const uint8_t* bytes, std::size_t length) {
          return jack_midi_event_write(buffer, frame, bytes, length) == 0;
        });
    if (late) late_.fetch_add(late, std::memory_order_relaxed);
  }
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
  std::atomic<std::size_t>& entries = output ? out_entries_ : in_entries_;
  if (port && entries.load() <= entry)
    entries.store(entry + 1, std::memory_order_release);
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
  ins_[entry].target.store(&target, std::memory_order_release);
  return kMmNoError;
}

void JackDriver::detach_input(std::size_t slot) {
  InEntry& entry = ins_[in_entry_of_slot_[slot]];
  // Sequentially consistent, as in detach_output.
  entry.target.store(nullptr, std::memory_order_seq_cst);
  wait_for_cycle();
  jack_port_t* port = entry.port.load();
  if (in_entry_of_slot_[slot] != 0 && port && alive())
    jack_port_disconnect(client_, port);
}

}  // namespace tarvel::system
