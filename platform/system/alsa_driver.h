// MIDI ports on the ALSA sequencer through RtMidi. RtMidi sends at once, so
// every output has its own delivery thread that sends each message at its
// delivery time; input arrives on RtMidi's thread as it happens.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "platform/system/delivery_thread.h"
#include "platform/system/port_driver.h"

class RtMidiIn;
class RtMidiOut;

namespace tarvel::system {

class AlsaDriver final : public PortDriver {
 public:
  // nullptr when the sequencer cannot be opened.
  static std::unique_ptr<AlsaDriver> open(
      const std::atomic<uint32_t>& timer_interval_ms);
  ~AlsaDriver() override;

  void list_outputs(std::vector<std::string>& names) override;
  void list_inputs(std::vector<std::string>& names) override;
  MmResult attach_output(std::size_t slot, const std::string& name,
                         OutputQueue& queue) override;
  void detach_output(std::size_t slot) override;
  MmResult attach_input(std::size_t slot, const std::string& name,
                        InputTarget& target) override;
  void detach_input(std::size_t slot) override;
  bool alive() const noexcept override { return true; }

 private:
  struct Output {
    RtMidiOut* port = nullptr;  // the virtual port or own
    std::unique_ptr<RtMidiOut> own;
    std::unique_ptr<DeliveryThread> delivery;
  };
  // What RtMidi's input thread sees of one open input.
  struct Input {
    RtMidiIn* port = nullptr;
    std::unique_ptr<RtMidiIn> own;
    std::atomic<InputTarget*> target{nullptr};
    std::atomic<bool> busy{false};  // RtMidi's thread inside deliver()
  };

  explicit AlsaDriver(const std::atomic<uint32_t>& timer_interval_ms);
  static void on_input(double, std::vector<unsigned char>* bytes, void* user);
  static void send(void* port, uint32_t message);

  const std::atomic<uint32_t>& timer_interval_ms_;
  std::unique_ptr<RtMidiOut> probe_out_;  // lists the ports
  std::unique_ptr<RtMidiIn> probe_in_;
  std::unique_ptr<RtMidiOut> virtual_out_;
  std::unique_ptr<RtMidiIn> virtual_in_;
  bool virtual_out_taken_ = false;  // window thread
  Input virtual_input_;
  std::array<Output, kMaxPorts> outs_;
  std::array<Input, kMaxPorts> ins_;
  std::array<Input*, kMaxPorts> input_of_slot_{};
};

}  // namespace tarvel::system
