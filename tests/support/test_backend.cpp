/*
 * Plays the part of the system's timers, MIDI ports and window posts in memory, on a clock that
 * moves only when a test moves it. The engine opens timers and ports through the platform calls;
 * the test then advances the clock, fires timers and injects messages, and reads back what was
 * sent, posted and logged. One mutex guards the state, but the engine is called with it released,
 * so a callback may call back in here. Counts of running callbacks let a stop or close wait for
 * them. Timer and port entries are never removed, so an old id or handle cannot come to mean a
 * newer one.
 */
#include "tests/support/test_backend.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "platform/sync/outside_clocks.h"
#include "platform/time_units.h"

namespace tarvel::testing {
namespace {

// Which timer or input port the current thread is inside, so that a kill or
// reset from within a callback does not wait for itself.
thread_local uint32_t current_timer_id = 0;
// Port indexes start at 0, so "none" needs a value no index can have; timer ids start at 1, which
// leaves 0 free for the same purpose above.
thread_local size_t current_in_port = SIZE_MAX;

// Undoes handle_for: the result is the port's index plus 1, or 0 for a null handle.
uintptr_t token_of(const void* handle) {
  return reinterpret_cast<uintptr_t>(handle);
}

// Makes a handle out of a list index. Index 0 becomes 1, so that a valid handle is never null. The
// pointer is only a number and must not be dereferenced.
template <class Handle>
Handle handle_for(size_t index) {
  return reinterpret_cast<Handle>(static_cast<uintptr_t>(index + 1));
}

// Leaves at least one zero at the end: strncpy writes no terminator when the name fills the space,
// so a longer name is cut to N - 1 characters.
template <size_t N>
void copy_name(char (&field)[N], const std::string& name) {
  std::memset(field, 0, N);
  std::strncpy(field, name.c_str(), N - 1);
}

// Builds a log entry of the call and its main argument, such as "midi_out_open 0", which is the
// text tests find in calls().
std::string describe(const char* call, int64_t value) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %lld", call,
                static_cast<long long>(value));
  return text;
}

}  // namespace

// From here on the platform layer hands its calls and window posts to this object, so it has to
// exist before the engine is started.
TestBackend::TestBackend() {
  platform::install_backend(this);
  platform::set_window_post_sink(&TestBackend::record_post, this);
}

// The post sink holds a raw pointer to this object, so both registrations are taken back before
// the members go.
TestBackend::~TestBackend() {
  platform::set_window_post_sink(nullptr, nullptr);
  platform::install_backend(nullptr);
}

// --- Configuration ---

void TestBackend::set_out_devices(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  out_devices_.clear();
  for (auto& name : names) out_devices_.push_back(Device{std::move(name)});
}

// A device's id is its place in the list, starting at 0. Failure flags set earlier vanish with the
// old entries, so set them after this call.
void TestBackend::set_in_devices(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  in_devices_.clear();
  for (auto& name : names) in_devices_.push_back(Device{std::move(name)});
}

// Changes only the presence and the name; failure flags set on the mapper stay.
void TestBackend::set_out_mapper(bool present, std::string name) {
  std::lock_guard lock(mutex_);
  out_mapper_present_ = present;
  out_mapper_.name = std::move(name);
}

void TestBackend::set_in_mapper(bool present, std::string name) {
  std::lock_guard lock(mutex_);
  in_mapper_present_ = present;
  in_mapper_.name = std::move(name);
}

// Call with the mutex held. The mapper lives outside the list, so its id is tested before the
// range check. The pointer is good only until the list is replaced.
TestBackend::Device* TestBackend::device_locked(std::vector<Device>& list,
                                                Device& mapper,
                                                bool mapper_present,
                                                int32_t device_id) {
  if (device_id == kMidiMapper) return mapper_present ? &mapper : nullptr;
  if (device_id < 0 || static_cast<size_t>(device_id) >= list.size()) {
    return nullptr;
  }
  return &list[static_cast<size_t>(device_id)];
}

void TestBackend::fail_out_open(int32_t device_id, bool fail) {
  std::lock_guard lock(mutex_);
  // Passing true reaches the mapper even while it is absent, so its failure can be set up before
  // it is made present. An unknown id is ignored.
  if (Device* d = device_locked(out_devices_, out_mapper_, true, device_id)) {
    d->fails_to_open = fail;
  }
}

void TestBackend::fail_in_open(int32_t device_id, bool fail) {
  std::lock_guard lock(mutex_);
  if (Device* d = device_locked(in_devices_, in_mapper_, true, device_id)) {
    d->fails_to_open = fail;
  }
}

// Separate from the open failure, so a device can refuse to describe itself and still open, or the
// other way round.
void TestBackend::fail_out_caps(int32_t device_id, bool fail) {
  std::lock_guard lock(mutex_);
  if (Device* d = device_locked(out_devices_, out_mapper_, true, device_id)) {
    d->caps_fail = fail;
  }
}

void TestBackend::fail_in_caps(int32_t device_id, bool fail) {
  std::lock_guard lock(mutex_);
  if (Device* d = device_locked(in_devices_, in_mapper_, true, device_id)) {
    d->caps_fail = fail;
  }
}

void TestBackend::set_timer_caps(TimeCaps caps) {
  std::lock_guard lock(mutex_);
  timer_caps_ = caps;
}

void TestBackend::fail_timer_caps(bool fail) {
  std::lock_guard lock(mutex_);
  timer_caps_fail_ = fail;
}

// Makes start_timer return 0, its failure value, until switched off again.
void TestBackend::fail_set_event(bool fail) {
  std::lock_guard lock(mutex_);
  set_event_fail_ = fail;
}

// --- Clock ---

void TestBackend::set_time_us(int64_t us) {
  std::lock_guard lock(mutex_);
  now_us_ = us;
}

void TestBackend::set_time_ms(uint32_t ms) {
  set_time_us(static_cast<int64_t>(ms) * kUsPerMs);
}

// Moves the clock only. Timers that have come due wait for fire_timers, or use run_ms, which does
// both.
void TestBackend::advance_us(int64_t us) {
  std::lock_guard lock(mutex_);
  now_us_ += us;
}

void TestBackend::advance_ms(int64_t ms) {
  advance_us(ms * kUsPerMs);
}

int64_t TestBackend::time_us() const {
  std::lock_guard lock(mutex_);
  return now_us_;
}

// Rounds down, so 1999 microseconds read as 1 ms, and wraps at 32 bits.
uint32_t TestBackend::time_ms() const {
  return static_cast<uint32_t>(time_us() / kUsPerMs);
}

// --- Timers ---

int TestBackend::fire_locked_selection(std::unique_lock<std::mutex>& lock,
                                       bool due_only) {
  int fired = 0;
  // Taken once, so a timer started from within a callback is not fired in the same pass.
  const size_t count = timers_.size();
  for (size_t i = 0; i < count; ++i) {
    Timer& timer = timers_[i];
    if (!timer.live) continue;
    if (due_only && timer.next_due_us > now_us_) continue;

    const int64_t period_us =
        static_cast<int64_t>(timer.info.delay_ms) * kUsPerMs;
    if (timer.info.flags & kTimePeriodic) {
      // The next due time is set before the callback runs. A 6 ms timer due at 6000 and fired at
      // 6000 is next due at 12000; fired as late as 20000 it moves to 26000, so the missed periods
      // shrink to a single call.
      timer.next_due_us += period_us > 0 ? period_us : 1;
      if (timer.next_due_us <= now_us_) timer.next_due_us = now_us_ + period_us;
    } else {
      timer.live = false;
    }
    // Counted before the lock is released, so that stop_timer on another thread sees the callback
    // and waits for it.
    ++timer.in_flight;
    // Copied because the callback may start a timer, which can move the list's storage and leave
    // the reference dangling.
    const TimerInfo info = timer.info;

    lock.unlock();
    // The previous id is put back afterwards, so firing timers from within a timer callback keeps
    // track of the outer one.
    const uint32_t outer = current_timer_id;
    current_timer_id = info.id;
    info.engine->on_timer();
    current_timer_id = outer;
    lock.lock();

    // Looked up by index again, as the reference from before the callback may no longer be valid.
    --timers_[i].in_flight;
    idle_.notify_all();
    ++fired;
  }
  return fired;
}

int TestBackend::fire_timers() {
  std::unique_lock lock(mutex_);
  return fire_locked_selection(lock, true);
}

// Ignores the due times: each live timer fires once, even if the clock has not moved.
int TestBackend::fire_all_timers() {
  std::unique_lock lock(mutex_);
  return fire_locked_selection(lock, false);
}

// Steps one millisecond at a time so that no period is merged: with a 6 ms timer just started,
// run_ms(12) fires it twice, while one jump of 12 ms and a single fire_timers would fire it once.
int TestBackend::run_ms(int64_t ms) {
  int fired = 0;
  for (int64_t i = 0; i < ms; ++i) {
    advance_ms(1);
    fired += fire_timers();
  }
  return fired;
}

std::vector<TimerInfo> TestBackend::live_timers() const {
  std::lock_guard lock(mutex_);
  std::vector<TimerInfo> live;
  for (const Timer& timer : timers_) {
    if (timer.live) live.push_back(timer.info);
  }
  return live;
}

// Lists the periods begun and not yet ended, so an empty result shows that the calls were
// balanced.
std::vector<uint32_t> TestBackend::begun_periods() const {
  std::lock_guard lock(mutex_);
  return periods_;
}

MmResult TestBackend::timer_caps(TimeCaps* caps) noexcept {
  std::lock_guard lock(mutex_);
  log_locked("time_get_dev_caps");
  if (timer_caps_fail_ || !caps) return kMmError;
  *caps = timer_caps_;
  return kMmNoError;
}

void TestBackend::begin_timer_period(uint32_t period_ms) noexcept {
  std::lock_guard lock(mutex_);
  log_locked(describe("time_begin_period", period_ms));
  periods_.push_back(period_ms);
}

void TestBackend::end_timer_period(uint32_t period_ms) noexcept {
  std::lock_guard lock(mutex_);
  log_locked(describe("time_end_period", period_ms));
  // Removes one match only, since each begin needs its own end: a period begun twice and ended
  // once is still listed.
  for (auto it = periods_.begin(); it != periods_.end(); ++it) {
    if (*it == period_ms) {
      periods_.erase(it);
      return;
    }
  }
}

uint32_t TestBackend::start_timer(uint32_t delay_ms, uint32_t resolution_ms,
                                  EngineCallbacks& engine) noexcept {
  std::lock_guard lock(mutex_);
  // Logged ahead of the failure test, so that a refused attempt shows in the log as well.
  log_locked(describe("time_set_event", delay_ms));
  if (set_event_fail_) return 0;
  // The id is the list position plus 1. Stopped timers keep their entries, so ids are not reused,
  // and 0 stays free to mean failure.
  const auto id = static_cast<uint32_t>(timers_.size() + 1);
  // The first call is due one full delay from now: started at 1000000 with a delay of 6 ms, it is
  // due at 1006000.
  timers_.push_back(Timer{{id, delay_ms, resolution_ms, kTimePeriodic, &engine},
                          true,
                          0,
                          now_us_ + static_cast<int64_t>(delay_ms) * kUsPerMs});
  return id;
}

void TestBackend::stop_timer(uint32_t timer_id) noexcept {
  std::unique_lock lock(mutex_);
  log_locked(describe("time_kill_event", timer_id));
  if (timer_id == 0 || timer_id > timers_.size()) return;
  Timer& timer = timers_[timer_id - 1];
  if (!timer.live) return;
  timer.live = false;
  // On return no callback of this timer is running on another thread. A timer stopped from its own
  // callback skips the wait, which could never end.
  if (current_timer_id != timer_id) {
    // The wait releases the mutex and the list may grow meanwhile, so the entry is looked up by
    // index on each test.
    idle_.wait(lock, [&] { return timers_[timer_id - 1].in_flight == 0; });
  }
}

// --- Output ---

uint32_t TestBackend::out_device_count() noexcept {
  std::lock_guard lock(mutex_);
  return static_cast<uint32_t>(out_devices_.size());
}

MmResult TestBackend::out_device_caps(int32_t device_id,
                                      MidiOutCaps* out_caps) noexcept {
  std::lock_guard lock(mutex_);
  log_locked(describe("midi_out_get_dev_caps", device_id));
  const Device* device =
      device_locked(out_devices_, out_mapper_, out_mapper_present_, device_id);
  // A missing device, a failure set by the test and a null target all give the same error.
  if (!device || device->caps_fail || !out_caps) return kMmBadDeviceId;
  MidiOutCaps& caps = *out_caps;
  caps = MidiOutCaps{};
  caps.manufacturer_id = 0xFFFF;
  caps.product_id = static_cast<uint16_t>(device_id + 2);
  caps.driver_version = 0x0100;
  copy_name(caps.product_name, device->name);
  caps.voices = device_id == kMidiMapper ? 64 : 0;
  caps.notes = caps.voices;
  caps.channel_mask = 0xFFFF;
  return kMmNoError;
}

MmResult TestBackend::open_output(int32_t device_id,
                                  MidiOutHandle* handle) noexcept {
  std::lock_guard lock(mutex_);
  *handle = nullptr;
  log_locked(describe("midi_out_open", device_id));
  const Device* device =
      device_locked(out_devices_, out_mapper_, out_mapper_present_, device_id);
  if (!device) return kMmBadDeviceId;
  if (device->fails_to_open) return kMmAllocated;
  // Each open adds its own entry, so a device opened twice has two handles that are closed
  // separately.
  out_ports_.push_back(OutPort{device_id, true});
  *handle = handle_for<MidiOutHandle>(out_ports_.size() - 1);
  return kMmNoError;
}

// Call with the mutex held. Gives null for a null, unknown or closed handle, so callers need only
// one test.
TestBackend::OutPort* TestBackend::out_port_locked(MidiOutHandle handle) {
  const uintptr_t token = token_of(handle);
  if (token == 0 || token > out_ports_.size()) return nullptr;
  OutPort* port = &out_ports_[token - 1];
  return port->open ? port : nullptr;
}

void TestBackend::send(MidiOutHandle handle, uint32_t message,
                       int64_t due_us) noexcept {
  std::lock_guard lock(mutex_);
  const OutPort* port = out_port_locked(handle);
  if (!port) return;
  // Keeps both the time the engine asked for and the clock at the moment of the call, so tests can
  // compare the two. A message to a closed port is dropped without a record.
  sent_.push_back(SentMessage{port->device_id, message, due_us, now_us_,
                              static_cast<uint32_t>(now_us_ / kUsPerMs)});
}

void TestBackend::close_output(MidiOutHandle handle) noexcept {
  std::lock_guard lock(mutex_);
  OutPort* port = out_port_locked(handle);
  if (!port) {
    // A second close of the same handle lands here, which lets tests find it in the log.
    log_locked("midi_out_close invalid");
    return;
  }
  log_locked(describe("midi_out_close", port->device_id));
  port->open = false;
}

std::vector<SentMessage> TestBackend::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<uint32_t> TestBackend::sent_messages() const {
  std::lock_guard lock(mutex_);
  std::vector<uint32_t> messages;
  messages.reserve(sent_.size());
  for (const SentMessage& m : sent_) messages.push_back(m.message);
  return messages;
}

void TestBackend::clear_sent() {
  std::lock_guard lock(mutex_);
  sent_.clear();
}

bool TestBackend::out_open(int32_t device_id) const {
  std::lock_guard lock(mutex_);
  for (const OutPort& port : out_ports_) {
    if (port.open && port.device_id == device_id) return true;
  }
  return false;
}

int TestBackend::open_out_port_count() const {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const OutPort& port : out_ports_) count += port.open ? 1 : 0;
  return count;
}

// --- Input ---

uint32_t TestBackend::in_device_count() noexcept {
  std::lock_guard lock(mutex_);
  return static_cast<uint32_t>(in_devices_.size());
}

MmResult TestBackend::in_device_caps(int32_t device_id,
                                     MidiInCaps* in_caps) noexcept {
  std::lock_guard lock(mutex_);
  log_locked(describe("midi_in_get_dev_caps", device_id));
  const Device* device =
      device_locked(in_devices_, in_mapper_, in_mapper_present_, device_id);
  if (!device || device->caps_fail || !in_caps) return kMmBadDeviceId;
  MidiInCaps& caps = *in_caps;
  caps = MidiInCaps{};
  caps.manufacturer_id = 0xFFFF;
  caps.product_id = static_cast<uint16_t>(device_id + 2);
  caps.driver_version = 0x0100;
  copy_name(caps.product_name, device->name);
  return kMmNoError;
}

MmResult TestBackend::open_input(int32_t device_id, InputRole role,
                                 EngineCallbacks& engine,
                                 MidiInHandle* handle) noexcept {
  std::unique_lock lock(mutex_);
  *handle = nullptr;
  log_locked(describe("midi_in_open", device_id));
  const Device* device =
      device_locked(in_devices_, in_mapper_, in_mapper_present_, device_id);
  if (!device) return kMmBadDeviceId;
  if (device->fails_to_open) return kMmAllocated;
  // The port starts open but not started, so deliver passes it over until start_input is called.
  in_ports_.push_back(InPort{device_id, true, false, 0, &engine, role});
  const size_t index = in_ports_.size() - 1;
  *handle = handle_for<MidiInHandle>(index);
  // Counts the open notice as a running callback, so that a close from another thread waits for it
  // to finish.
  ++in_ports_[index].in_flight;
  // Calls go through a copy, because another open may move the list while the lock is released.
  const InPort opened = in_ports_[index];
  lock.unlock();
  // The engine hears of the opening before this function returns, when the handle has already been
  // written.
  opened.call(kMimOpen, 0);
  lock.lock();
  --in_ports_[index].in_flight;
  idle_.notify_all();
  return kMmNoError;
}

TestBackend::InPort* TestBackend::in_port_locked(MidiInHandle handle) {
  const uintptr_t token = token_of(handle);
  if (token == 0 || token > in_ports_.size()) return nullptr;
  InPort* port = &in_ports_[token - 1];
  return port->open ? port : nullptr;
}

void TestBackend::wait_for_port_idle(std::unique_lock<std::mutex>& lock,
                                     size_t index) {
  // A callback that closes its own port must not wait here, because its own count can only drop
  // after it returns.
  if (current_in_port == index) return;
  idle_.wait(lock, [&] { return in_ports_[index].in_flight == 0; });
}

void TestBackend::start_input(MidiInHandle handle) noexcept {
  std::lock_guard lock(mutex_);
  InPort* port = in_port_locked(handle);
  if (!port) return;
  log_locked(describe("midi_in_start", port->device_id));
  port->started = true;
}

void TestBackend::stop_input(MidiInHandle handle) noexcept {
  std::lock_guard lock(mutex_);
  InPort* port = in_port_locked(handle);
  if (!port) return;
  log_locked(describe("midi_in_stop", port->device_id));
  port->started = false;
}

// Logged as the system's two steps, the reset and the close.
void TestBackend::close_input(MidiInHandle handle) noexcept {
  std::unique_lock lock(mutex_);
  InPort* port = in_port_locked(handle);
  if (port) {
    log_locked(describe("midi_in_reset", port->device_id));
    // Cleared before the wait, so deliver chooses this port for no new message while the running
    // ones finish.
    port->started = false;
    wait_for_port_idle(lock, token_of(handle) - 1);
    // The wait released the mutex: the list may have moved or another thread may have closed the
    // port, so the old pointer is not used again.
    port = in_port_locked(handle);
  }
  if (!port) {
    log_locked("midi_in_close invalid");
    return;
  }
  log_locked(describe("midi_in_close", port->device_id));
  port->started = false;
  port->open = false;
  const size_t index = token_of(handle) - 1;
  wait_for_port_idle(lock, index);
  // The close notice comes after the last running message and is sent from a copy with the lock
  // released, so the engine may call the backend from it.
  const InPort closed = in_ports_[index];
  lock.unlock();
  closed.call(kMimClose, 0);
}

bool TestBackend::deliver(int32_t device_id, uint32_t msg, uintptr_t param1) {
  std::unique_lock lock(mutex_);
  for (size_t i = 0; i < in_ports_.size(); ++i) {
    InPort& port = in_ports_[i];
    // Only the first open and started port of the device gets the message. With none, the result
    // is false, which tells the test that nothing was delivered.
    if (!port.open || !port.started || port.device_id != device_id) continue;
    ++port.in_flight;
    const InPort target = port;
    lock.unlock();
    const size_t outer = current_in_port;
    // Marks this thread as being inside the port, which is what wait_for_port_idle looks at. The
    // outer value returns afterwards, so nested deliveries work.
    current_in_port = i;
    target.call(msg, param1);
    current_in_port = outer;
    lock.lock();
    --in_ports_[i].in_flight;
    idle_.notify_all();
    return true;
  }
  return false;
}

// The engine reads its own clock: a time stamp goes nowhere.
bool TestBackend::inject(int32_t device_id, uint32_t message, uintptr_t) {
  return deliver(device_id, kMimData, message);
}

// Lets a test send a message kind other than plain data, which inject always uses.
bool TestBackend::inject_raw(int32_t device_id, uint32_t msg, uintptr_t param1,
                             uintptr_t) {
  return deliver(device_id, msg, param1);
}

bool TestBackend::in_open(int32_t device_id) const {
  std::lock_guard lock(mutex_);
  for (const InPort& port : in_ports_) {
    if (port.open && port.device_id == device_id) return true;
  }
  return false;
}

bool TestBackend::in_started(int32_t device_id) const {
  std::lock_guard lock(mutex_);
  for (const InPort& port : in_ports_) {
    if (port.open && port.started && port.device_id == device_id) return true;
  }
  return false;
}

std::optional<uint32_t> TestBackend::input_room(int32_t device_id) const {
  const EngineCallbacks* engine = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (const InPort& port : in_ports_) {
      if (port.open && port.device_id == device_id) {
        // Only the note input fills the engine's queue.
        if (port.role == InputRole::kNotes) engine = port.engine;
        break;
      }
    }
  }
  // Asked only after the lock is released, as with the other calls into the engine. No value means
  // that the device is not open or that its first open port is not the note input.
  if (!engine) return std::nullopt;
  return engine->input_room();
}

int TestBackend::open_in_port_count() const {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const InPort& port : in_ports_) count += port.open ? 1 : 0;
  return count;
}

// --- Outside clocks ---

bool TestBackend::read_outside_timeline(int64_t now_us, TimelinePoint& point,
                                        OutsideClock& kind) noexcept {
  // Outside clocks are not simulated: reads and publications go to the platform's shared timeline
  // code.
  return platform::read_leading_timeline(now_us, point, kind);
}

void TestBackend::publish_own_timeline(const TimelinePoint& own) noexcept {
  platform::publish_own_timeline(own);
}

// --- Window posts ---

void TestBackend::post_to_window(WindowHandle window, uint32_t msg) noexcept {
  // Takes the way through the platform layer, whose sink, set in the constructor, leads back to
  // record_post.
  platform::post_window_message(window, msg, 0, 0);
}

void TestBackend::record_post(void* context, WindowHandle window, uint32_t msg,
                              uintptr_t wparam, intptr_t lparam) {
  auto* self = static_cast<TestBackend*>(context);
  WindowPostSink forward = nullptr;
  void* forward_context = nullptr;
  {
    std::lock_guard lock(self->mutex_);
    // Recorded before it is forwarded, so a sink that looks at posts() already finds this message.
    self->posts_.push_back(PostedMessage{window, msg, wparam, lparam});
    forward = self->forward_sink_;
    forward_context = self->forward_context_;
  }
  // Called without the lock, so that the sink may use the backend itself.
  if (forward) forward(forward_context, window, msg, wparam, lparam);
}

std::vector<PostedMessage> TestBackend::posts() const {
  std::lock_guard lock(mutex_);
  return posts_;
}

void TestBackend::clear_posts() {
  std::lock_guard lock(mutex_);
  posts_.clear();
}

void TestBackend::forward_posts_to(WindowPostSink sink, void* context) {
  std::lock_guard lock(mutex_);
  forward_sink_ = sink;
  forward_context_ = context;
}

// --- Port notices ---

void TestBackend::watch_ports(PortsChangedFn notify, void* context) noexcept {
  std::lock_guard lock(mutex_);
  log_locked(notify ? "watch_ports on" : "watch_ports off");
  ports_notify_ = notify;
  ports_context_ = context;
}

bool TestBackend::announce_port_change() {
  std::unique_lock lock(mutex_);
  // Copied under the lock and called after its release, so the watcher may open or close ports
  // from the notice. With nobody watching, the result is false.
  const PortsChangedFn notify = ports_notify_;
  void* const context = ports_context_;
  lock.unlock();
  if (!notify) return false;
  notify(context);
  return true;
}

// --- Call log ---

void TestBackend::log_locked(std::string entry) {
  // The caller must hold the mutex already; taking it here would lock it twice.
  calls_.push_back(std::move(entry));
}

std::vector<std::string> TestBackend::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void TestBackend::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

}  // namespace tarvel::testing
