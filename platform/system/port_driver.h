// The one interface of the port back-ends (ALSA sequencer through alsa-lib,
// JACK through libjack, the built-in synthesizer). SystemMidi owns the
// handles, the queues and the callbacks; a driver only moves messages
// between those queues and the system.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform_types.h"
#include "platform/system/output_latency.h"
#include "platform/system/output_queue.h"

namespace tarvel::system {

// Name of our own client and virtual ports, which other programs connect to.
inline constexpr const char* kVirtualPortName = "Tarvel MIDI Arpeggiator";

// Receives what an input port delivers. deliver() and deliver_held() run
// on the driver's input thread (JACK: its process thread), one call at a
// time per port.
class InputTarget {
 public:
  virtual ~InputTarget() = default;
  // time_us on the program's clock, that of clock_us(). The message is a packed
  // short message; the target drops one that is not well-formed.
  virtual void deliver(uint32_t message, int64_t time_us) noexcept = 0;
  // The target may keep messages back while their taker has no room.
  // Hands over what it can; true while something is still held. A driver
  // calls it when wake_input() woke its input thread, and, while it
  // answers true, again after a short wait (JACK: every cycle).
  virtual bool deliver_held() noexcept { return false; }

  // Whether the target holds messages back: deliver_held() has work.
  // Written by the input thread, read by any; a driver that looks every
  // cycle reads it before it calls deliver_held().
  std::atomic<bool> holding{false};
};

class PortDriver {
 public:
  virtual ~PortDriver() = default;

  // Window thread: the system's ports (ours left out), in the system's
  // order, with their full names.
  virtual void list_outputs(std::vector<std::string>& names) = 0;
  virtual void list_inputs(std::vector<std::string>& names) = 0;

  // Window thread. An empty name is our virtual port. From success on, the
  // driver drains the queue at the messages' delivery times.
  virtual MmResult attach_output(std::size_t slot, const std::string& name,
                                 OutputQueue& queue) = 0;
  // Window thread. When it returns, the driver no longer reads the queue.
  virtual void detach_output(std::size_t slot) = 0;

  virtual MmResult attach_input(std::size_t slot, const std::string& name,
                                InputTarget& target) = 0;
  // Window thread. When it returns, deliver() of that target has finished
  // and is not called again.
  virtual void detach_input(std::size_t slot) = 0;

  // Any thread, also real-time ones; never blocks: an input target holds
  // messages it can now hand over, so the input thread should call
  // deliver_held() of its targets soon. A driver whose input thread does
  // not answer leaves the held messages for its next delivery.
  virtual void wake_input() noexcept {}

  // Any thread: false once the system behind the driver has gone (the JACK
  // server died); sends are then dropped.
  virtual bool alive() const noexcept = 0;

  // Any thread: the clock of the due times and time stamps of this
  // driver's ports, in microseconds: the program's clock (clock_us()),
  // which a driver that keeps the clock itself (JACK) answers with its own.
  virtual int64_t now_us() const noexcept;

  // Called when the system's set of ports changes (a port appears or
  // goes), on the driver's own thread; it must not block.
  using PortsChanged = PortsChangedFn;
  // Window thread. notify nullptr ends the notices; when it returns, the
  // previous notify is not running and is not called again. A driver
  // that cannot tell keeps quiet.
  virtual void watch_ports(PortsChanged notify, void* context) {
    (void)notify;
    (void)context;
  }
};

// The largest number of ports of one direction open at once.
inline constexpr std::size_t kMaxPorts = 8;

}  // namespace tarvel::system
