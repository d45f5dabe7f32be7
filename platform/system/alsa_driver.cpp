/*
 * Connects port slots to the ALSA sequencer. Outgoing messages go from a queue through a slot's
 * delivery thread to send(); incoming ones reach on_input() on RtMidi's thread and go straight to
 * the slot's target. An empty port name selects the one virtual port of that direction, which
 * stays open for the driver's whole life and serves one slot at a time. Other names get an RtMidi
 * object of their own for as long as the slot is attached. Two probe objects serve only for
 * listing.
 */
#include "platform/system/alsa_driver.h"

#include <rtmidi/RtMidi.h>

#include <thread>

#include "platform/system/rt_clock.h"
#include "platform/system/short_message.h"

namespace tarvel::system {
namespace {

// RtMidi reports problems on stderr unless told otherwise; ours are
// answered by result codes.
void ignore_error(RtMidiError::Type, const std::string&, void*) {}

// The sequencer's full port names carry the client name first; ours are
// left out of the system list.
bool is_our_port(const std::string& name) {
  // The colon is part of the comparison, so a client whose longer name merely starts with ours is
  // still listed.
  const std::string prefix = std::string(kVirtualPortName) + ":";
  return name.compare(0, prefix.size(), prefix) == 0;
}

// Returns the first match, so of two ports with equal names only the earlier can be reached. The
// index holds only for the port list of the moment and should be used at once.
template <typename Port>
int find_port(Port& port, const std::string& name) {
  const unsigned count = port.getPortCount();
  for (unsigned i = 0; i < count; ++i)
    if (port.getPortName(i) == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

std::unique_ptr<AlsaDriver> AlsaDriver::open(
    const std::atomic<uint32_t>& timer_interval_ms) {
  std::unique_ptr<AlsaDriver> driver(new AlsaDriver(timer_interval_ms));
  try {
    driver->probe_out_ =
        std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kVirtualPortName);
    driver->probe_in_ =
        std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kVirtualPortName);
    driver->virtual_out_ =
        std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kVirtualPortName);
    driver->virtual_in_ =
        std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kVirtualPortName);
    for (auto* port : {static_cast<RtMidi*>(driver->probe_out_.get()),
                       static_cast<RtMidi*>(driver->probe_in_.get()),
                       static_cast<RtMidi*>(driver->virtual_out_.get()),
                       static_cast<RtMidi*>(driver->virtual_in_.get())})
      port->setErrorCallback(ignore_error);
    driver->virtual_out_->openVirtualPort(kVirtualPortName);
    // Clock, Start, Continue, Stop and Song Position must arrive.
    driver->virtual_in_->ignoreTypes(false, false, false);
    // The callback and its record are in place before the port opens, because input may arrive
    // immediately afterwards. Until a slot attaches, target is null and on_input() drops what
    // comes.
    driver->virtual_input_.port = driver->virtual_in_.get();
    driver->virtual_in_->setCallback(on_input, &driver->virtual_input_);
    driver->virtual_in_->openVirtualPort(kVirtualPortName);
  } catch (const RtMidiError&) {
    return nullptr;
  }
  return driver;
}

AlsaDriver::AlsaDriver(const std::atomic<uint32_t>& timer_interval_ms)
    : timer_interval_ms_(timer_interval_ms) {}

AlsaDriver::~AlsaDriver() {
  for (std::size_t slot = 0; slot < kMaxPorts; ++slot) {
    // The delivery thread holds a raw port pointer, so it goes before the members that own the
    // ports are destroyed.
    outs_[slot].delivery.reset();
    if (input_of_slot_[slot]) detach_input(slot);
  }
}

void AlsaDriver::list_outputs(std::vector<std::string>& names) {
  try {
    const unsigned count = probe_out_->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      std::string name = probe_out_->getPortName(i);
      if (!name.empty() && !is_our_port(name)) names.push_back(std::move(name));
    }
  } catch (const RtMidiError&) {
  }
}

void AlsaDriver::list_inputs(std::vector<std::string>& names) {
  try {
    const unsigned count = probe_in_->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      std::string name = probe_in_->getPortName(i);
      if (!name.empty() && !is_our_port(name)) names.push_back(std::move(name));
    }
  } catch (const RtMidiError&) {
  }
}

void AlsaDriver::send(void* port, uint32_t message) {
  uint8_t bytes[3];
  const std::size_t length = unpack_short_message(message, bytes);
  // A length of 0 means the message unpacked to no bytes, so there is nothing to send.
  if (length == 0) return;
  try {
    static_cast<RtMidiOut*>(port)->sendMessage(bytes, length);
  } catch (const RtMidiError&) {
    // A port that vanished drops the message.
  }
}

MmResult AlsaDriver::attach_output(std::size_t slot, const std::string& name,
                                   OutputQueue& queue) {
  Output& output = outs_[slot];
  try {
    if (name.empty()) {
      // A second slot asking for the virtual output is refused until the first detaches.
      if (virtual_out_taken_) return kMmAllocated;
      virtual_out_taken_ = true;
      output.port = virtual_out_.get();
    } else {
      auto own =
          std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kVirtualPortName);
      own->setErrorCallback(ignore_error);
      // Looked up by name again, since ports may have come or gone since the listing. Until the
      // port is open, own is local, so a return here leaves the slot unchanged.
      const int index = find_port(*own, name);
      if (index < 0) return kMmBadDeviceId;
      own->openPort(static_cast<unsigned>(index), kVirtualPortName);
      output.own = std::move(own);
      output.port = output.own.get();
    }
  } catch (const RtMidiError&) {
    return kMmError;
  }
  // Created last, once output.port is set, because the thread gets that pointer by value and would
  // not see a later change.
  output.delivery = std::make_unique<DeliveryThread>(queue, timer_interval_ms_,
                                                     0, send, output.port);
  return kMmNoError;
}

void AlsaDriver::detach_output(std::size_t slot) {
  Output& output = outs_[slot];
  // Delivery ends before the port it sends through is released. The comparison after it needs
  // output.port still set, to tell whether this slot held the virtual output.
  output.delivery.reset();
  if (output.port == virtual_out_.get()) virtual_out_taken_ = false;
  output.own.reset();
  output.port = nullptr;
}

void AlsaDriver::on_input(double, std::vector<unsigned char>* bytes,
                          void* user) {
  auto* input = static_cast<Input*>(user);
  // Raised before the target is read; a detach clears the target and
  // then waits for this flag.
  input->busy.store(true);
  if (InputTarget* target = input->target.load()) {
    const uint32_t message = pack_short_message(bytes->data(), bytes->size());
    // Zero marks bytes that did not pack into a short message. The time passed on is our monotonic
    // clock's, not RtMidi's delta.
    if (message != 0) target->deliver(message, monotonic_us());
  }
  input->busy.store(false);
}

MmResult AlsaDriver::attach_input(std::size_t slot, const std::string& name,
                                  InputTarget& target) {
  Input* input = nullptr;
  try {
    if (name.empty()) {
      // For the virtual input the target itself marks it as taken; there is no separate flag.
      if (virtual_input_.target.load()) return kMmAllocated;
      input = &virtual_input_;
    } else {
      input = &ins_[slot];
      auto own =
          std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kVirtualPortName);
      own->setErrorCallback(ignore_error);
      const int index = find_port(*own, name);
      if (index < 0) return kMmBadDeviceId;
      // RtMidi filters out SysEx, timing and active sensing by default; the three false values let
      // them through to on_input().
      own->ignoreTypes(false, false, false);
      own->setCallback(on_input, input);
      // Set before the port opens, so that a message arriving right after the open already finds
      // its target.
      input->target.store(&target);
      own->openPort(static_cast<unsigned>(index), kVirtualPortName);
      input->own = std::move(own);
      input->port = input->own.get();
    }
  } catch (const RtMidiError&) {
    // The caller may discard its target after a failure, so no pointer to it may stay behind.
    if (input) input->target.store(nullptr);
    return kMmError;
  }
  input->target.store(&target);
  input_of_slot_[slot] = input;
  return kMmNoError;
}

void AlsaDriver::detach_input(std::size_t slot) {
  Input* input = input_of_slot_[slot];
  if (!input) return;
  input_of_slot_[slot] = nullptr;
  // Clearing comes before waiting. A callback that read the old target has busy raised, so the
  // loop waits for it; one that starts later reads null. Once the loop ends, the caller can
  // destroy the target.
  input->target.store(nullptr);
  while (input->busy.load()) std::this_thread::yield();
  // The virtual input has no own object: its port stays open and ready for the next attach.
  if (input->own) {
    try {
      input->own->closePort();
    } catch (const RtMidiError&) {
    }
    input->own.reset();
    input->port = nullptr;
  }
}

}  // namespace tarvel::system
