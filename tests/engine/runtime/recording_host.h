// An EngineHost of the test's own, with no platform behind it: one output
// and one input device, a clock the test sets, and a record of every send
// and post. The engine's timer and input callbacks are the test's calls to
// on_timer and on_midi_in.
//
// It stays beside the test backend (tests/support/test_backend.h), which
// does this job too, for what that one cannot give: several at once, one
// per engine, each with a record of its own (the test backend is one per
// process: it installs itself as the process's back-end and window post
// sink); a hook on the sending thread (after_send) that a test uses to act
// at the very moment a step sends; and no lock, no call log, no allocation
// but the record, so that the fuzz target's many runs stay fast and a test
// that runs an engine's timer and input threads at once is not ordered by
// a lock of the host's.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/engine_host.h"
#include "platform/time_units.h"

namespace tarvel::testing {

class RecordingHost final : public EngineHost {
 public:
  struct Sent {
    uint32_t message;
    int64_t due_us;
    bool operator==(const Sent&) const = default;
  };

  // One thread sends (the test's, or the engine's timer thread).
  void send(MidiOutHandle out, uint32_t message,
            int64_t due_us) noexcept override {
    if (out != kOut) return;
    sent_.push_back({message, due_us});
    if (after_send) after_send(message);
  }
  // Runs on the sending thread once a send is recorded: what another
  // thread does at that very moment (the window's Stop while a step runs).
  std::function<void(uint32_t message)> after_send;
  int64_t now_us() noexcept override { return now_us_.load(); }
  void post_to_window(WindowHandle, uint32_t msg) noexcept override {
    posts_.push_back(msg);
  }
  void input_room_freed() noexcept override {}

  uint32_t out_device_count() noexcept override { return 1; }
  MmResult out_device_caps(int32_t id, MidiOutCaps* caps) noexcept override {
    if (id != 0) return kMmBadDeviceId;
    std::strcpy(caps->product_name, "Recorder");
    return kMmNoError;
  }
  uint32_t in_device_count() noexcept override { return 1; }
  MmResult in_device_caps(int32_t id, MidiInCaps* caps) noexcept override {
    if (id != 0) return kMmBadDeviceId;
    std::strcpy(caps->product_name, "Keys");
    return kMmNoError;
  }

  MmResult open_output(int32_t id, MidiOutHandle* out) noexcept override {
    *out = id == 0 ? kOut : nullptr;
    return id == 0 ? kMmNoError : kMmBadDeviceId;
  }
  void close_output(MidiOutHandle) noexcept override {}
  MmResult open_input(int32_t id, InputRole, EngineCallbacks&,
                      MidiInHandle* in) noexcept override {
    *in = id == 0 ? kIn : nullptr;
    return id == 0 ? kMmNoError : kMmBadDeviceId;
  }
  void start_input(MidiInHandle) noexcept override {}
  void stop_input(MidiInHandle) noexcept override {}
  void close_input(MidiInHandle) noexcept override {}

  MmResult timer_caps(TimeCaps* caps) noexcept override {
    *caps = TimeCaps{1, 1000};
    return kMmNoError;
  }
  void begin_timer_period(uint32_t) noexcept override {}
  void end_timer_period(uint32_t) noexcept override {}
  uint32_t start_timer(uint32_t, uint32_t, EngineCallbacks&) noexcept override {
    return 1;
  }
  void stop_timer(uint32_t) noexcept override {}

  void advance_us(int64_t us) { now_us_.fetch_add(us); }
  void set_now_us(int64_t us) { now_us_.store(us); }
  const std::vector<Sent>& sent() const { return sent_; }
  std::vector<uint32_t> sent_messages() const {
    std::vector<uint32_t> out;
    for (const Sent& s : sent_) out.push_back(s.message);
    return out;
  }
  const std::vector<uint32_t>& posts() const { return posts_; }
  void clear() {
    sent_.clear();
    posts_.clear();
  }

 private:
  static inline MidiOutHandle const kOut =
      reinterpret_cast<MidiOutHandle>(static_cast<uintptr_t>(0x10));
  static inline MidiInHandle const kIn =
      reinterpret_cast<MidiInHandle>(static_cast<uintptr_t>(0x20));

  std::atomic<int64_t> now_us_{int64_t{1000000} * kUsPerMs};
  std::vector<Sent> sent_;
  std::vector<uint32_t> posts_;
};

}  // namespace tarvel::testing
