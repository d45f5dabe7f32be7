// The system back-end: the engine's host on a real system. Handles, queues
// and callbacks of every open port, over one port driver (ALSA or JACK, or
// none) and the built-in synthesizer as the output mapper; the periodic
// timer and the clock of one timer (the real timer thread, or JACK's
// cycles); window posts and the outside clocks through the platform layer.
//
// Handles are tokens (slot and generation), never addresses: a send to a
// closed or stale handle answers kMmInvalidHandle without touching
// anything that was released.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine_host.h"
#include "platform/system/input_hold.h"
#include "platform/system/output_queue.h"
#include "platform/system/port_driver.h"
#include "platform/timing/timer_system.h"

namespace tarvel::system {

class SystemMidi final : public EngineHost {
 public:
  // ports: the system's ports, or nullptr for none; mapper: the synthesizer
  // answering as device kMidiMapper, or nullptr. Both must outlive this.
  // own_name: what the lists call device 0, our own virtual port: the name
  // of our client as the system has it. timer: the periodic timer and the
  // clock, or nullptr for none (the clock is then the monotonic one).
  SystemMidi(PortDriver* ports, PortDriver* mapper, std::string mapper_name,
             std::string own_name = kVirtualPortName,
             TimerSystem* timer = nullptr);
  // Closes every port still open.
  ~SystemMidi() override;

  // EngineHost. The sends and the clock: any thread, never block.
  void send(MidiOutHandle out, uint32_t message,
            int64_t due_us) noexcept override {
    out_send(out, message, due_us);
  }
  int64_t now_us() noexcept override;
  void post_to_window(WindowHandle window, uint32_t msg) noexcept override;
  void input_room_freed() noexcept override { in_room_freed(); }
  bool read_outside_timeline(int64_t now_us, TimelinePoint& point,
                             OutsideClock& kind) noexcept override;
  void publish_own_timeline(const TimelinePoint& own) noexcept override;
  uint32_t out_device_count() noexcept override { return out_count(); }
  MmResult out_device_caps(int32_t device_id,
                           MidiOutCaps* caps) noexcept override;
  uint32_t in_device_count() noexcept override { return in_count(); }
  MmResult in_device_caps(int32_t device_id,
                          MidiInCaps* caps) noexcept override;
  MmResult open_output(int32_t device_id,
                       MidiOutHandle* out) noexcept override {
    return out_open(*out, device_id);
  }
  void close_output(MidiOutHandle out) noexcept override { out_close(out); }
  MmResult open_input(int32_t device_id, InputRole role,
                      EngineCallbacks& engine,
                      MidiInHandle* in) noexcept override {
    return in_open(*in, device_id, role, engine);
  }
  void start_input(MidiInHandle in) noexcept override { in_start(in); }
  void stop_input(MidiInHandle in) noexcept override { in_stop(in); }
  void close_input(MidiInHandle in) noexcept override {
    in_reset(in);
    in_close(in);
  }
  MmResult timer_caps(TimeCaps* caps) noexcept override;
  void begin_timer_period(uint32_t period_ms) noexcept override;
  void end_timer_period(uint32_t period_ms) noexcept override;
  uint32_t start_timer(uint32_t interval_ms, uint32_t resolution_ms,
                       EngineCallbacks& engine) noexcept override;
  void stop_timer(uint32_t timer_id) noexcept override;

  // The ports, with what each call found. The device lists are taken
  // afresh by out_count() and in_count() (window thread); the ids of
  // out_caps/out_open refer to the last one.
  uint32_t out_count();
  MmResult out_caps(int32_t device_id, MidiOutCaps& caps);
  MmResult out_open(MidiOutHandle& handle, int32_t device_id);
  // Any thread, never blocks.
  MmResult out_send(MidiOutHandle handle, uint32_t message,
                    int64_t due_us) noexcept;
  MmResult out_close(MidiOutHandle handle);

  uint32_t in_count();
  MmResult in_caps(int32_t device_id, MidiInCaps& caps);
  // A port of the notes role takes channel messages only while
  // engine.input_room() answers more than 0, and holds the rest in order
  // until in_room_freed(); a sync port is never held back.
  MmResult in_open(MidiInHandle& handle, int32_t device_id, InputRole role,
                   EngineCallbacks& engine);
  MmResult in_start(MidiInHandle handle);
  MmResult in_stop(MidiInHandle handle);
  MmResult in_reset(MidiInHandle handle);
  MmResult in_close(MidiInHandle handle);

  // Any thread: over every output port since the start, the note-offs
  // sent to silence closing ports, and the note-offs left out because
  // their key was not sounding.
  uint32_t resolved_note_count() const noexcept;
  uint32_t suppressed_note_off_count() const noexcept;
  // Any thread: notes sounding now at the far end of the open outputs.
  int sounding_note_count() const noexcept;
  // Any thread: how long the last close waited for its port to drain.
  int64_t last_drain_us() const noexcept { return last_drain_us_.load(); }

  // Passes the notices of the port driver on (the synthesizer's one port
  // never changes).
  void watch_ports(PortsChangedFn notify, void* context) noexcept override;

  // Timer thread: wakes the input thread of every port that holds input.
  void in_room_freed() noexcept;

  // Any thread; counts over every input port since this was built.
  struct InputCounts {
    uint32_t malformed = 0;  // handed over malformed, dropped
    uint32_t held = 0;       // kept back for want of room, then passed on
    uint32_t held_peak = 0;  // the most held at once on one port
    uint32_t dropped = 0;    // lost because a hold was full
  };
  InputCounts input_counts() const noexcept;

 private:
  struct OutSlot {
    std::atomic<uint32_t> generation{0};
    std::atomic<bool> open{false};
    std::atomic<int> senders{0};  // sends in progress on this slot
    OutputQueue queue;
    PortDriver* driver = nullptr;  // window thread
  };
  struct InSlot final : InputTarget {
    void deliver(uint32_t message, int64_t time_us) noexcept override;
    bool deliver_held() noexcept override;
    // Input thread, delivering: hands held messages to the callback while
    // it has room.
    void release_held() noexcept;
    void pass(uint32_t message, uint32_t stamp) noexcept;
    void keep(uint32_t message, uint32_t stamp) noexcept;
    bool needs_room(uint32_t message) const noexcept;
    uint32_t room_left() const noexcept { return engine->input_room(); }
    // The callback of the port's role.
    void call(uint32_t msg, uintptr_t param1) noexcept {
      if (role == InputRole::kNotes)
        engine->on_midi_in(msg, param1);
      else
        engine->on_sync_in(msg, param1);
    }
    std::atomic<uint32_t> generation{0};
    std::atomic<bool> open{false};
    std::atomic<bool> started{false};
    std::atomic<bool> delivering{false};
    std::atomic<int64_t> start_us{0};
    // Input thread writes, any thread reads.
    std::atomic<uint32_t> malformed{0};
    std::atomic<uint32_t> held_total{0};
    std::atomic<uint32_t> held_peak{0};
    std::atomic<uint32_t> dropped{0};  // the hold was full
    // Input thread only, while started; cleared by in_start.
    InputHold hold;
    uint32_t known_room = 0;  // room the callback had at the last look
    // Written by the window thread before the driver is attached.
    PortDriver* driver = nullptr;
    EngineCallbacks* engine = nullptr;
    InputRole role = InputRole::kNotes;
    MidiInHandle handle = nullptr;
  };

  OutSlot* find_out(MidiOutHandle handle) noexcept;
  void drain_out(OutSlot& slot);
  InSlot* find_in(MidiInHandle handle) noexcept;
  void stop_delivery(InSlot& slot) noexcept;
  void close_out(OutSlot& slot, std::size_t index);
  void close_in(InSlot& slot, std::size_t index);

  PortDriver* const ports_;
  PortDriver* const mapper_;
  TimerSystem* const timer_;
  const std::string mapper_name_;
  const std::string own_name_;
  // Serialises open and close, which the window thread does; tests call
  // them from several threads.
  std::mutex open_mutex_;
  std::vector<std::string> out_names_;  // window thread: the last list
  std::vector<std::string> in_names_;
  bool out_listed_ = false;
  bool in_listed_ = false;
  std::array<OutSlot, kMaxPorts> outs_;
  std::array<InSlot, kMaxPorts> ins_;
  std::atomic<int64_t> last_drain_us_{0};
};

}  // namespace tarvel::system
