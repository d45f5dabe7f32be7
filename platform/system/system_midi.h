// The MIDI side of the platform layer on a real system: handles, queues and
// callbacks of every open port, over one port driver (ALSA or JACK, or
// none) and the built-in synthesizer as the output mapper.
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

#include "platform/backend.h"
#include "platform/system/input_hold.h"
#include "platform/system/output_queue.h"
#include "platform/system/port_driver.h"

namespace tarvel::system {

class SystemMidi final : public MidiSystem {
 public:
  // ports: the system's ports, or nullptr for none; mapper: the synthesizer
  // answering as device kMidiMapper, or nullptr. Both must outlive this.
  // own_name: what the lists call device 0, our own virtual port: the name
  // of our client as the system has it.
  SystemMidi(PortDriver* ports, PortDriver* mapper, std::string mapper_name,
             std::string own_name = kVirtualPortName);
  // Closes every port still open.
  ~SystemMidi() override;

  // The device lists are taken afresh by out_count() and in_count()
  // (window thread); the ids of out_caps/out_open refer to the last one.
  uint32_t out_count() override;
  MmResult out_caps(int32_t device_id, MidiOutCaps& caps) override;
  MmResult out_open(MidiOutHandle& handle, int32_t device_id,
                    MidiCallback callback, uintptr_t instance) override;
  // Any thread, never blocks.
  MmResult out_send(MidiOutHandle handle, uint32_t message,
                    int64_t due_us) override;
  MmResult out_close(MidiOutHandle handle) override;

  uint32_t in_count() override;
  MmResult in_caps(int32_t device_id, MidiInCaps& caps) override;
  MmResult in_open(MidiInHandle& handle, int32_t device_id,
                   MidiCallback callback, uintptr_t instance,
                   InputRoomFn room) override;
  MmResult in_start(MidiInHandle handle) override;
  MmResult in_stop(MidiInHandle handle) override;
  MmResult in_reset(MidiInHandle handle) override;
  MmResult in_close(MidiInHandle handle) override;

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
  void watch_ports(PortsChangedFn notify, void* context) override;

  // Timer thread: wakes the input thread of every port that holds input.
  void in_room_freed() noexcept override;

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
    MidiCallback callback = nullptr;
    uintptr_t instance = 0;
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
    uint32_t room_left() const noexcept { return room(instance); }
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
    // Written by the window thread at open, before the driver is attached.
    InputRoomFn room = nullptr;
    // Written by the window thread before the driver is attached.
    PortDriver* driver = nullptr;
    MidiCallback callback = nullptr;
    uintptr_t instance = 0;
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
