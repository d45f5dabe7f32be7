/*
 * Forwards the window program's device and clock calls to one current back-end, and its window
 * posts to one sink. Both are held in atomic pointers that are replaced whole, so a caller on
 * another thread reads either the old target or the new one. A built-in back-end stands in while
 * none is installed, which spares the forwarding calls a null check. A follower hears of each
 * installed back-end, after the pointer has changed.
 */
#include "platform/platform.h"

#include <atomic>
#include <chrono>

#include "platform/engine_host.h"

namespace tarvel {
namespace {

// Answers as a machine with no MIDI ports and no timer would: the program
// still starts and shows "No device" everywhere.
class NoBackend final : public EngineHost {
 public:
  void send(MidiOutHandle, uint32_t, int64_t) noexcept override {}
  int64_t now_us() noexcept override {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch())
        .count();
  }
  // Posting needs no MIDI port, so it still reaches the sink here.
  void post_to_window(WindowHandle window, uint32_t msg) noexcept override {
    platform::post_window_message(window, msg, 0, 0);
  }
  void input_room_freed() noexcept override {}
  uint32_t out_device_count() noexcept override { return 0; }
  MmResult out_device_caps(int32_t, MidiOutCaps*) noexcept override {
    return kMmBadDeviceId;
  }
  uint32_t in_device_count() noexcept override { return 0; }
  MmResult in_device_caps(int32_t, MidiInCaps*) noexcept override {
    return kMmBadDeviceId;
  }
  MmResult open_output(int32_t, MidiOutHandle* out) noexcept override {
    *out = nullptr;
    return kMmBadDeviceId;
  }
  void close_output(MidiOutHandle) noexcept override {}
  MmResult open_input(int32_t, InputRole, EngineCallbacks&,
                      MidiInHandle* in) noexcept override {
    *in = nullptr;
    return kMmBadDeviceId;
  }
  void start_input(MidiInHandle) noexcept override {}
  void stop_input(MidiInHandle) noexcept override {}
  void close_input(MidiInHandle) noexcept override {}
  MmResult timer_caps(TimeCaps*) noexcept override { return kMmError; }
  void begin_timer_period(uint32_t) noexcept override {}
  void end_timer_period(uint32_t) noexcept override {}
  uint32_t start_timer(uint32_t, uint32_t, EngineCallbacks&) noexcept override {
    return 0;
  }
  void stop_timer(uint32_t) noexcept override {}
};

NoBackend no_backend;
// Never null: it starts at no_backend, and install_backend() turns nullptr into no_backend, so
// backend() can dereference it unchecked.
std::atomic<EngineHost*> current_backend{&no_backend};
// Window thread only.
platform::BackendFollower backend_follower = nullptr;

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

void install_backend(EngineHost* backend) {
  EngineHost& installed = backend ? *backend : no_backend;
  // Stored before the follower runs, so a follower that calls backend() already gets the new one.
  // The release pairs with the acquire in backend(): a thread that sees the pointer also sees the
  // object as it was set up before the install.
  current_backend.store(&installed, std::memory_order_release);
  if (backend_follower) backend_follower(installed);
}

EngineHost& backend() {
  return *current_backend.load(std::memory_order_acquire);
}

void follow_backend(BackendFollower follower) {
  backend_follower = follower;
  if (follower) follower(backend());
}

uint32_t midi_out_get_num_devs() {
  return backend().out_device_count();
}

MmResult midi_out_get_dev_caps(int32_t device_id, MidiOutCaps* caps) {
  // Stopped here because a back-end may write through caps without a look, as VirtualClockHost
  // does.
  if (!caps) return kMmError;
  return backend().out_device_caps(device_id, caps);
}

uint32_t midi_in_get_num_devs() {
  return backend().in_device_count();
}

MmResult midi_in_get_dev_caps(int32_t device_id, MidiInCaps* caps) {
  if (!caps) return kMmError;
  return backend().in_device_caps(device_id, caps);
}

void watch_midi_ports(PortsChangedFn notify, void* context) {
  backend().watch_ports(notify, context);
}

uint32_t time_get_time() {
  return backend().now_ms();
}
int64_t clock_us() {
  return backend().now_us();
}

void set_window_post_sink(WindowPostSink sink, void* context) {
  if (!sink) {
    // The slots keep their contents and the turn does not move; later posts find no target and are
    // dropped.
    post_target.store(nullptr, std::memory_order_release);
    return;
  }
  // The turn alternates 0, 1, 0, so the slot filled here is never the one published at the moment.
  // It must be complete before the store below makes it visible.
  PostTarget& slot = post_slots[next_post_slot];
  next_post_slot ^= 1;
  slot = PostTarget{sink, context};
  post_target.store(&slot, std::memory_order_release);
}

void post_window_message(WindowHandle window, uint32_t msg, uintptr_t wparam,
                         intptr_t lparam) {
  // Loaded once, so that the test, the sink and its context all come from the same slot. The sink
  // runs on the caller's thread.
  const PostTarget* target = post_target.load(std::memory_order_acquire);
  if (target) target->sink(target->context, window, msg, wparam, lparam);
}

}  // namespace platform
}  // namespace tarvel
