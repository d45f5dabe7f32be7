#include "platform/platform.h"

#include <atomic>
#include <chrono>

#include "platform/backend.h"
#include "platform/time_units.h"

namespace tarvel {
namespace {

// Answers as a machine with no MIDI ports and no timer would: the program
// still starts and shows "No device" everywhere.
class NoMidi final : public MidiSystem {
 public:
  uint32_t out_count() override { return 0; }
  MmResult out_caps(int32_t, MidiOutCaps&) override { return kMmBadDeviceId; }
  MmResult out_open(MidiOutHandle&, int32_t, MidiCallback, uintptr_t) override {
    return kMmBadDeviceId;
  }
  MmResult out_send(MidiOutHandle, uint32_t, int64_t) override {
    return kMmInvalidHandle;
  }
  MmResult out_close(MidiOutHandle) override { return kMmInvalidHandle; }
  uint32_t in_count() override { return 0; }
  MmResult in_caps(int32_t, MidiInCaps&) override { return kMmBadDeviceId; }
  MmResult in_open(MidiInHandle&, int32_t, MidiCallback, uintptr_t,
                   InputRoomFn) override {
    return kMmBadDeviceId;
  }
  MmResult in_start(MidiInHandle) override { return kMmInvalidHandle; }
  MmResult in_stop(MidiInHandle) override { return kMmInvalidHandle; }
  MmResult in_reset(MidiInHandle) override { return kMmInvalidHandle; }
  MmResult in_close(MidiInHandle) override { return kMmInvalidHandle; }
};

class NoTimer final : public TimerSystem {
 public:
  MmResult caps(TimeCaps&) override { return kMmError; }
  MmResult begin_period(uint32_t) override { return kMmError; }
  MmResult end_period(uint32_t) override { return kMmError; }
  uint32_t set_event(uint32_t, uint32_t, TimerCallbackFn, uintptr_t,
                     uint32_t) override {
    return 0;
  }
  MmResult kill_event(uint32_t) override { return kMmError; }
  int64_t now_us() override {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch())
        .count();
  }
};

NoMidi no_midi;
NoTimer no_timer;
std::atomic<MidiSystem*> current_midi{&no_midi};
std::atomic<TimerSystem*> current_timer{&no_timer};

struct PostTarget {
  WindowPostSink sink;
  void* context;
};
// Swapped as a whole so that a post from another thread never sees a sink
// with the wrong context.
std::atomic<PostTarget*> post_target{nullptr};
PostTarget post_slots[2];
int next_post_slot = 0;

}  // namespace

namespace platform {

void install_backends(MidiSystem* midi, TimerSystem* timer) {
  current_midi.store(midi ? midi : &no_midi, std::memory_order_release);
  current_timer.store(timer ? timer : &no_timer, std::memory_order_release);
}

MidiSystem& midi_system() {
  return *current_midi.load(std::memory_order_acquire);
}
TimerSystem& timer_system() {
  return *current_timer.load(std::memory_order_acquire);
}

uint32_t midi_out_get_num_devs() {
  return midi_system().out_count();
}

MmResult midi_out_get_dev_caps(int32_t device_id, MidiOutCaps* caps) {
  if (!caps) return kMmError;
  return midi_system().out_caps(device_id, *caps);
}

MmResult midi_out_open(MidiOutHandle* handle, int32_t device_id,
                       MidiCallback callback, uintptr_t instance, uint32_t) {
  if (!handle) return kMmError;
  *handle = nullptr;
  return midi_system().out_open(*handle, device_id, callback, instance);
}

MmResult midi_out_short_msg(MidiOutHandle handle, uint32_t message) {
  if (!handle) return kMmInvalidHandle;
  return midi_system().out_send(handle, message, -1);
}

MmResult midi_out_short_msg_due(MidiOutHandle handle, uint32_t message,
                                int64_t due_us) {
  if (!handle) return kMmInvalidHandle;
  return midi_system().out_send(handle, message, due_us);
}

MmResult midi_out_close(MidiOutHandle handle) {
  if (!handle) return kMmInvalidHandle;
  return midi_system().out_close(handle);
}

uint32_t midi_in_get_num_devs() {
  return midi_system().in_count();
}

MmResult midi_in_get_dev_caps(int32_t device_id, MidiInCaps* caps) {
  if (!caps) return kMmError;
  return midi_system().in_caps(device_id, *caps);
}

MmResult midi_in_open(MidiInHandle* handle, int32_t device_id,
                      MidiCallback callback, uintptr_t instance, uint32_t,
                      InputRoomFn room) {
  if (!handle) return kMmError;
  *handle = nullptr;
  return midi_system().in_open(*handle, device_id, callback, instance, room);
}

MmResult midi_in_start(MidiInHandle handle) {
  if (!handle) return kMmInvalidHandle;
  return midi_system().in_start(handle);
}
MmResult midi_in_stop(MidiInHandle handle) {
  if (!handle) return kMmInvalidHandle;
  return midi_system().in_stop(handle);
}
MmResult midi_in_reset(MidiInHandle handle) {
  if (!handle) return kMmInvalidHandle;
  return midi_system().in_reset(handle);
}
MmResult midi_in_close(MidiInHandle handle) {
  if (!handle) return kMmInvalidHandle;
  return midi_system().in_close(handle);
}

void watch_midi_ports(PortsChangedFn notify, void* context) {
  midi_system().watch_ports(notify, context);
}

void midi_in_room_freed() {
  midi_system().in_room_freed();
}

MmResult time_get_dev_caps(TimeCaps* caps) {
  if (!caps) return kMmError;
  return timer_system().caps(*caps);
}
MmResult time_begin_period(uint32_t period_ms) {
  return timer_system().begin_period(period_ms);
}
MmResult time_end_period(uint32_t period_ms) {
  return timer_system().end_period(period_ms);
}
uint32_t time_set_event(uint32_t delay_ms, uint32_t resolution_ms,
                        TimerCallbackFn callback, uintptr_t user,
                        uint32_t flags) {
  if (!callback) return 0;
  return timer_system().set_event(delay_ms, resolution_ms, callback, user,
                                  flags);
}
MmResult time_kill_event(uint32_t timer_id) {
  return timer_system().kill_event(timer_id);
}

uint32_t time_get_time() {
  return static_cast<uint32_t>(timer_system().now_us() / kUsPerMs);
}
int64_t clock_us() {
  return timer_system().now_us();
}

void set_window_post_sink(WindowPostSink sink, void* context) {
  if (!sink) {
    post_target.store(nullptr, std::memory_order_release);
    return;
  }
  PostTarget& slot = post_slots[next_post_slot];
  next_post_slot ^= 1;
  slot = PostTarget{sink, context};
  post_target.store(&slot, std::memory_order_release);
}

void post_window_message(WindowHandle window, uint32_t msg, uintptr_t wparam,
                         intptr_t lparam) {
  const PostTarget* target = post_target.load(std::memory_order_acquire);
  if (target) target->sink(target->context, window, msg, wparam, lparam);
}

}  // namespace platform
}  // namespace tarvel
