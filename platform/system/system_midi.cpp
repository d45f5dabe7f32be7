#include "platform/system/system_midi.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/midi_protocol.h"
#include "platform/platform.h"
#include "platform/real_time_thread_local.h"
#include "platform/sync/outside_clocks.h"
#include "platform/time_units.h"
#include "platform/timing/rt_clock.h"

namespace tarvel::system {
namespace {

constexpr uintptr_t kSlotBits = 8;
constexpr uintptr_t kSlotMask = (uintptr_t{1} << kSlotBits) - 1;
// Generations stay below this so that a token fits any pointer width.
constexpr uint32_t kGenerationMask = 0x00FFFFFF;

uintptr_t make_token(std::size_t slot, uint32_t generation) noexcept {
  return (static_cast<uintptr_t>(generation) << kSlotBits) | (slot + 1);
}

bool split_token(uintptr_t token, std::size_t& slot,
                 uint32_t& generation) noexcept {
  const uintptr_t slot_plus_one = token & kSlotMask;
  if (slot_plus_one == 0 || slot_plus_one > kMaxPorts) return false;
  slot = slot_plus_one - 1;
  generation = static_cast<uint32_t>(token >> kSlotBits);
  return true;
}

uint32_t next_generation(uint32_t generation) noexcept {
  generation = (generation + 1) & kGenerationMask;
  return generation == 0 ? 1 : generation;
}

void copy_name(char (&target)[kProductNameSize], const std::string& name) {
  std::memset(target, 0, sizeof target);
  std::strncpy(target, name.c_str(), kProductNameSize - 1);
}

// How long a closing port waits for its consumer: the queued messages'
// limit, then time for the resolving note-offs to go out (a JACK cycle).
constexpr int64_t kDrainWaitLimitUs = OutputQueue::kDrainDeliverByUs + 50000;
constexpr std::chrono::microseconds kDrainPoll{250};

// The input slot whose callback runs on this thread, so that a stop from
// inside a callback does not wait for itself.
TARVEL_REAL_TIME_THREAD_LOCAL const void* delivering_slot = nullptr;

}  // namespace

int64_t PortDriver::now_us() const noexcept {
  return platform::clock_us();
}

// The engine's timer: user is the engine the timer calls.
void call_engine_timer(uint32_t, uint32_t, uintptr_t user, uintptr_t,
                       uintptr_t) {
  reinterpret_cast<EngineCallbacks*>(user)->on_timer();
}

SystemMidi::SystemMidi(PortDriver* ports, PortDriver* mapper,
                       std::string mapper_name, std::string own_name,
                       TimerSystem* timer)
    : ports_(ports),
      mapper_(mapper),
      timer_(timer),
      mapper_name_(std::move(mapper_name)),
      own_name_(std::move(own_name)) {}

SystemMidi::~SystemMidi() {
  std::lock_guard lock(open_mutex_);
  for (std::size_t i = 0; i < kMaxPorts; ++i) {
    if (ins_[i].open.load()) close_in(ins_[i], i);
    if (outs_[i].open.load()) close_out(outs_[i], i);
  }
}

int64_t SystemMidi::now_us() noexcept {
  return timer_ ? timer_->now_us() : monotonic_us();
}

void SystemMidi::post_to_window(WindowHandle window, uint32_t msg) noexcept {
  platform::post_window_message(window, msg, 0, 0);
}

bool SystemMidi::read_outside_timeline(int64_t now_us, TimelinePoint& point,
                                       OutsideClock& kind) noexcept {
  return platform::read_leading_timeline(now_us, point, kind);
}

void SystemMidi::publish_own_timeline(const TimelinePoint& own) noexcept {
  platform::publish_own_timeline(own);
}

MmResult SystemMidi::out_device_caps(int32_t device_id,
                                     MidiOutCaps* caps) noexcept {
  return caps ? out_caps(device_id, *caps) : kMmError;
}

MmResult SystemMidi::in_device_caps(int32_t device_id,
                                    MidiInCaps* caps) noexcept {
  return caps ? in_caps(device_id, *caps) : kMmError;
}

MmResult SystemMidi::timer_caps(TimeCaps* caps) noexcept {
  return timer_ && caps ? timer_->caps(*caps) : kMmError;
}

void SystemMidi::begin_timer_period(uint32_t period_ms) noexcept {
  if (timer_) timer_->begin_period(period_ms);
}

void SystemMidi::end_timer_period(uint32_t period_ms) noexcept {
  if (timer_) timer_->end_period(period_ms);
}

uint32_t SystemMidi::start_timer(uint32_t interval_ms, uint32_t resolution_ms,
                                 EngineCallbacks& engine) noexcept {
  if (!timer_) return 0;
  return timer_->set_event(interval_ms, resolution_ms, &call_engine_timer,
                           reinterpret_cast<uintptr_t>(&engine), kTimePeriodic);
}

void SystemMidi::stop_timer(uint32_t timer_id) noexcept {
  if (timer_) timer_->kill_event(timer_id);
}

uint32_t SystemMidi::out_count() {
  std::lock_guard lock(open_mutex_);
  out_names_.clear();
  if (ports_) ports_->list_outputs(out_names_);
  out_listed_ = true;
  return ports_ ? static_cast<uint32_t>(1 + out_names_.size()) : 0;
}

uint32_t SystemMidi::in_count() {
  std::lock_guard lock(open_mutex_);
  in_names_.clear();
  if (ports_) ports_->list_inputs(in_names_);
  in_listed_ = true;
  return ports_ ? static_cast<uint32_t>(1 + in_names_.size()) : 0;
}

MmResult SystemMidi::out_caps(int32_t device_id, MidiOutCaps& caps) {
  if (!out_listed_) out_count();
  std::lock_guard lock(open_mutex_);
  std::string name;
  if (device_id == kMidiMapper) {
    if (!mapper_) return kMmBadDeviceId;
    name = mapper_name_;
  } else if (ports_ && device_id == 0) {
    name = own_name_;
  } else if (ports_ && device_id > 0 &&
             static_cast<std::size_t>(device_id) <= out_names_.size()) {
    name = out_names_[device_id - 1];
  } else {
    return kMmBadDeviceId;
  }
  caps = MidiOutCaps{};
  copy_name(caps.product_name, name);
  caps.channel_mask = 0xFFFF;
  return kMmNoError;
}

MmResult SystemMidi::in_caps(int32_t device_id, MidiInCaps& caps) {
  if (!in_listed_) in_count();
  std::lock_guard lock(open_mutex_);
  std::string name;
  if (ports_ && device_id == 0) {
    name = own_name_;
  } else if (ports_ && device_id > 0 &&
             static_cast<std::size_t>(device_id) <= in_names_.size()) {
    name = in_names_[device_id - 1];
  } else {
    return kMmBadDeviceId;
  }
  caps = MidiInCaps{};
  copy_name(caps.product_name, name);
  return kMmNoError;
}

MmResult SystemMidi::out_open(MidiOutHandle& handle, int32_t device_id) {
  if (!out_listed_) out_count();
  std::lock_guard lock(open_mutex_);
  handle = nullptr;
  PortDriver* driver = nullptr;
  std::string name;
  if (device_id == kMidiMapper) {
    driver = mapper_;
  } else if (ports_ && device_id == 0) {
    driver = ports_;
  } else if (ports_ && device_id > 0 &&
             static_cast<std::size_t>(device_id) <= out_names_.size()) {
    driver = ports_;
    name = out_names_[device_id - 1];
  }
  if (!driver) return kMmBadDeviceId;
  std::size_t index = 0;
  while (index < kMaxPorts && outs_[index].open.load()) ++index;
  if (index == kMaxPorts) return kMmAllocated;
  OutSlot& slot = outs_[index];
  slot.queue.reset();
  const MmResult result = driver->attach_output(index, name, slot.queue);
  if (result != kMmNoError) return result;
  slot.driver = driver;
  const uint32_t generation = next_generation(slot.generation.load());
  slot.generation.store(generation);
  slot.open.store(true);
  handle = reinterpret_cast<MidiOutHandle>(make_token(index, generation));
  return kMmNoError;
}

SystemMidi::OutSlot* SystemMidi::find_out(MidiOutHandle handle) noexcept {
  std::size_t index = 0;
  uint32_t generation = 0;
  if (!split_token(reinterpret_cast<uintptr_t>(handle), index, generation))
    return nullptr;
  OutSlot& slot = outs_[index];
  if (slot.generation.load() != generation) return nullptr;
  return &slot;
}

MmResult SystemMidi::out_send(MidiOutHandle handle, uint32_t message,
                              int64_t due_us) noexcept {
  OutSlot* slot = find_out(handle);
  if (!slot) return kMmInvalidHandle;
  // Counted before the open flag is read: a close that clears the flag then
  // waits for this count, so the queue never changes owner under a send.
  slot->senders.fetch_add(1);
  MmResult result = kMmInvalidHandle;
  if (slot->open.load() &&
      slot->generation.load() ==
          (reinterpret_cast<uintptr_t>(handle) >> kSlotBits)) {
    if (!slot->driver->alive()) {
      result = kMmNoDriver;
    } else {
      const int64_t due = due_us < 0 ? slot->driver->now_us() : due_us;
      result = slot->queue.push(message, due) ? kMmNoError : kMmError;
    }
  }
  slot->senders.fetch_sub(1);
  return result;
}

MmResult SystemMidi::out_close(MidiOutHandle handle) {
  std::lock_guard lock(open_mutex_);
  OutSlot* slot = find_out(handle);
  if (!slot || !slot->open.load()) return kMmInvalidHandle;
  close_out(*slot, static_cast<std::size_t>(slot - outs_.data()));
  return kMmNoError;
}

// Nobody sends any more: what is queued goes out, then the note-offs of
// what still sounds, so closing a port never leaves a note on. A consumer
// that has stopped (the server died) gets the bounded wait only.
void SystemMidi::drain_out(OutSlot& slot) {
  if (!slot.driver->alive()) return;
  const int64_t start = monotonic_us();
  // The deadline is on the clock of the due times.
  slot.queue.begin_drain(slot.driver->now_us() +
                         OutputQueue::kDrainDeliverByUs);
  const int64_t limit = start + kDrainWaitLimitUs;
  while (!slot.queue.drained() && slot.driver->alive() &&
         monotonic_us() < limit)
    std::this_thread::sleep_for(kDrainPoll);
  last_drain_us_.store(monotonic_us() - start);
}

void SystemMidi::close_out(OutSlot& slot, std::size_t index) {
  slot.open.store(false);
  while (slot.senders.load() != 0) std::this_thread::yield();
  drain_out(slot);
  slot.driver->detach_output(index);
  slot.generation.store(next_generation(slot.generation.load()));
}

MmResult SystemMidi::in_open(MidiInHandle& handle, int32_t device_id,
                             InputRole role, EngineCallbacks& engine) {
  if (!in_listed_) in_count();
  std::lock_guard lock(open_mutex_);
  handle = nullptr;
  if (!ports_ || device_id < 0 ||
      static_cast<std::size_t>(device_id) > in_names_.size())
    return kMmBadDeviceId;
  const std::string name = device_id == 0 ? "" : in_names_[device_id - 1];
  std::size_t index = 0;
  while (index < kMaxPorts && ins_[index].open.load()) ++index;
  if (index == kMaxPorts) return kMmAllocated;
  InSlot& slot = ins_[index];
  const uint32_t generation = next_generation(slot.generation.load());
  handle = reinterpret_cast<MidiInHandle>(make_token(index, generation));
  slot.started.store(false);
  slot.driver = ports_;
  slot.engine = &engine;
  slot.role = role;
  slot.handle = handle;
  const MmResult result = ports_->attach_input(index, name, slot);
  if (result != kMmNoError) {
    handle = nullptr;
    return result;
  }
  slot.generation.store(generation);
  slot.open.store(true);
  slot.call(kMimOpen, 0);
  return kMmNoError;
}

SystemMidi::InSlot* SystemMidi::find_in(MidiInHandle handle) noexcept {
  std::size_t index = 0;
  uint32_t generation = 0;
  if (!split_token(reinterpret_cast<uintptr_t>(handle), index, generation))
    return nullptr;
  InSlot& slot = ins_[index];
  if (slot.generation.load() != generation || !slot.open.load()) return nullptr;
  return &slot;
}

void SystemMidi::InSlot::deliver(uint32_t message, int64_t time_us) noexcept {
  // Every driver's input passes here, so a malformed message is stopped
  // before the engine could take a data byte of 0x80 or more as a key.
  if (!is_well_formed_short_message(message)) {
    malformed.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // The flag goes up before `started` is read; a stop clears `started`
  // and then waits for the flag, so no call slips past a stop.
  delivering.store(true);
  if (started.load()) {
    const void* outer = delivering_slot;
    delivering_slot = this;
    const int64_t since_start_ms = (time_us - start_us.load()) / kUsPerMs;
    const auto stamp =
        static_cast<uint32_t>(since_start_ms < 0 ? 0 : since_start_ms);
    // Real-time messages may pass anything; the rest keep their order
    // behind what is held.
    if (ShortMessage(message).is_system_real_time()) {
      pass(message, stamp);
    } else {
      release_held();
      if (hold.empty() && (!needs_room(message) || known_room > 0 ||
                           (known_room = room_left()) > 0))
        pass(message, stamp);
      else
        keep(message, stamp);
    }
    delivering_slot = outer;
  }
  delivering.store(false);
}

bool SystemMidi::InSlot::deliver_held() noexcept {
  if (!holding.load()) return false;
  delivering.store(true);
  if (started.load()) {
    const void* outer = delivering_slot;
    delivering_slot = this;
    release_held();
    delivering_slot = outer;
  }
  delivering.store(false);
  return holding.load();
}

bool SystemMidi::InSlot::needs_room(uint32_t message) const noexcept {
  // Only channel messages wait in the engine's queue, which only the note
  // input fills.
  return role == InputRole::kNotes &&
         !ShortMessage(message).is_system_message();
}

// The engine takes no time stamp of its own: it reads its clock.
void SystemMidi::InSlot::pass(uint32_t message, uint32_t) noexcept {
  if (needs_room(message) && known_room > 0) --known_room;
  call(kMimData, message);
}

void SystemMidi::InSlot::release_held() noexcept {
  if (hold.empty()) return;
  while (!hold.empty() && started.load()) {
    const InputHold::Held held = hold.front();
    if (needs_room(held.message) && known_room == 0 &&
        (known_room = room_left()) == 0)
      break;
    hold.pop_front();
    pass(held.message, held.stamp);
  }
  if (hold.empty()) holding.store(false);
}

void SystemMidi::InSlot::keep(uint32_t message, uint32_t stamp) noexcept {
  if (hold.push(InputHold::Held{message, stamp}))
    held_total.fetch_add(1, std::memory_order_relaxed);
  else
    dropped.fetch_add(1, std::memory_order_relaxed);
  const auto size = static_cast<uint32_t>(hold.size());
  if (size > held_peak.load(std::memory_order_relaxed))
    held_peak.store(size, std::memory_order_relaxed);
  if (holding.load()) return;
  holding.store(true);
  // The taker may have made room, and looked for held input, between our
  // look at the room and the flag: look once more (both sides store, then
  // load, in one total order).
  std::atomic_thread_fence(std::memory_order_seq_cst);
  known_room = room_left();
  release_held();
}

MmResult SystemMidi::in_start(MidiInHandle handle) {
  InSlot* slot = find_in(handle);
  if (!slot) return kMmInvalidHandle;
  if (!slot->started.load()) {
    // Input held before the stop belongs to the time before it; no
    // delivery runs while the port is stopped.
    if (delivering_slot != slot) {
      while (slot->delivering.load()) std::this_thread::yield();
      slot->dropped.fetch_add(static_cast<uint32_t>(slot->hold.size()),
                              std::memory_order_relaxed);
      slot->hold.clear();
      slot->holding.store(false);
      slot->known_room = 0;
    }
    slot->start_us.store(slot->driver->now_us());
    slot->started.store(true);
  }
  return kMmNoError;
}

void SystemMidi::stop_delivery(InSlot& slot) noexcept {
  slot.started.store(false);
  if (delivering_slot == &slot) return;
  while (slot.delivering.load()) std::this_thread::yield();
}

MmResult SystemMidi::in_stop(MidiInHandle handle) {
  InSlot* slot = find_in(handle);
  if (!slot) return kMmInvalidHandle;
  stop_delivery(*slot);
  return kMmNoError;
}

MmResult SystemMidi::in_reset(MidiInHandle handle) {
  return in_stop(handle);
}

MmResult SystemMidi::in_close(MidiInHandle handle) {
  std::lock_guard lock(open_mutex_);
  InSlot* slot = find_in(handle);
  if (!slot) return kMmInvalidHandle;
  close_in(*slot, static_cast<std::size_t>(slot - ins_.data()));
  return kMmNoError;
}

void SystemMidi::close_in(InSlot& slot, std::size_t index) {
  stop_delivery(slot);
  slot.driver->detach_input(index);
  slot.open.store(false);
  slot.generation.store(next_generation(slot.generation.load()));
  slot.call(kMimClose, 0);
}

void SystemMidi::in_room_freed() noexcept {
  // Pairs with the fence in keep(): either the input thread sees the room
  // made before this, or this sees its flag.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!ports_) return;
  for (const InSlot& slot : ins_) {
    if (slot.holding.load()) {
      ports_->wake_input();
      return;
    }
  }
}

SystemMidi::InputCounts SystemMidi::input_counts() const noexcept {
  InputCounts counts;
  for (const InSlot& slot : ins_) {
    counts.malformed += slot.malformed.load(std::memory_order_relaxed);
    counts.held += slot.held_total.load(std::memory_order_relaxed);
    counts.dropped += slot.dropped.load(std::memory_order_relaxed);
    counts.held_peak = std::max(counts.held_peak,
                                slot.held_peak.load(std::memory_order_relaxed));
  }
  return counts;
}

uint32_t SystemMidi::resolved_note_count() const noexcept {
  uint32_t total = 0;
  for (const OutSlot& slot : outs_) total += slot.queue.resolved_count();
  return total;
}

uint32_t SystemMidi::suppressed_note_off_count() const noexcept {
  uint32_t total = 0;
  for (const OutSlot& slot : outs_) total += slot.queue.suppressed_count();
  return total;
}

int SystemMidi::sounding_note_count() const noexcept {
  int total = 0;
  for (const OutSlot& slot : outs_)
    if (slot.open.load()) total += slot.queue.sounding_total();
  return total;
}

void SystemMidi::watch_ports(PortsChangedFn notify, void* context) noexcept {
  if (ports_) ports_->watch_ports(notify, context);
}

}  // namespace tarvel::system
