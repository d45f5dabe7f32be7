// MIDI ports on the ALSA sequencer through alsa-lib: one client with one
// input and one output port. Opening a system port subscribes our port to
// it. Output is scheduled on a sequencer queue of our own at each message's
// delivery time, so the kernel sends it on time; input carries the queue's
// arrival time stamp. The system's announce port tells which ports come
// and go.
#pragma once

#include <alsa/asoundlib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/output_clock.h"
#include "platform/system/port_driver.h"
#include "platform/timing/rt_clock.h"

namespace tarvel::system {

class AlsaDriver final : public PortDriver {
 public:
  // client_name empty: kVirtualPortName. nullptr when the sequencer cannot
  // be opened.
  static std::unique_ptr<AlsaDriver> open(
      const std::string& client_name,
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
  // Any thread: one write to the eventfd that the input thread polls.
  void wake_input() noexcept override;
  bool alive() const noexcept override { return true; }
  void watch_ports(PortsChanged notify, void* context) override;

  // The name our client got (another copy may hold the asked one).
  const std::string& client_name() const { return client_name_; }
  int client_id() const { return client_id_; }
  // The queue runs on the high-resolution timer (else the system timer).
  bool queue_on_hrtimer() const { return hrtimer_; }

  // Time the output thread needs to put a message on the queue after it
  // was taken from the output queue.
  static constexpr int64_t kScheduleLeadUs = 1000;

  // Any thread: the program's clock (the monotonic clock, which the queue
  // follows) and the latency each message gets on the queue, for a clock
  // that maps our time to its own (an Ableton Link session).
  OutputClock output_clock() const noexcept;

 private:
  // A packed sequencer address (client << 8 | port), or one of these.
  static constexpr int32_t kVirtualPort =
      -1;                               // our own port, to or from anyone
  static constexpr int32_t kGone = -2;  // the port has vanished
  struct Output {
    std::atomic<OutputQueue*> queue{nullptr};
    std::atomic<int32_t> destination{kVirtualPort};
    int64_t last_queue_us = 0;  // output thread
  };
  struct Input {
    std::atomic<InputTarget*> target{nullptr};
    std::atomic<int32_t> source{kVirtualPort};
  };

  // Window thread: what each attached slot is connected with.
  struct Attachment {
    bool attached = false;
    int32_t address = kVirtualPort;
  };

  AlsaDriver(snd_seq_t* seq, const std::atomic<uint32_t>& timer_interval_ms);
  bool set_up(const std::string& client_name);
  bool make_queue();
  MmResult connect(bool output, std::size_t slot, const std::string& name,
                   int32_t& address);
  void disconnect(bool output, std::size_t slot);
  bool find_port(const std::string& name, unsigned caps, snd_seq_addr_t& out);
  void list_ports(unsigned caps, std::vector<std::string>& names);
  static bool used_by_other_slot(
      const std::array<Attachment, kMaxPorts>& attachments, int32_t address,
      std::size_t slot);
  template <typename Visit>
  void for_each_port(unsigned caps, Visit visit);
  void wait_for_queue_to_empty();

  void run_output();
  void send_ready(Output& output, int64_t latency_us, bool& full);
  void run_input();
  // Input thread: hands on what the targets hold; true while some remains.
  bool deliver_held() noexcept;
  void handle_event(const snd_seq_event_t& event);
  void handle_announcement(const snd_seq_event_t& event);
  int64_t arrival_us(const snd_seq_event_t& event) const noexcept;
  static void wait_for_pass(const std::atomic<uint64_t>& passes);

  snd_seq_t* const seq_;
  const std::atomic<uint32_t>& timer_interval_ms_;
  std::string client_name_;
  int client_id_ = -1;
  int in_port_ = -1;
  int out_port_ = -1;
  int queue_ = -1;
  bool hrtimer_ = false;
  // CLOCK_MONOTONIC minus the queue's real time, in microseconds.
  std::atomic<int64_t> queue_offset_us_{0};

  std::array<Output, kMaxPorts> outs_;
  std::array<Input, kMaxPorts> ins_;
  // Window thread: what each slot is connected with.
  std::array<Attachment, kMaxPorts> out_attachment_{};
  std::array<Attachment, kMaxPorts> in_attachment_{};

  std::atomic<PortsChanged> notify_{nullptr};
  std::atomic<void*> notify_context_{nullptr};

  std::atomic<bool> stopping_{false};
  // Odd while the thread works on what the window thread may take away.
  std::atomic<uint64_t> output_passes_{0};
  std::atomic<uint64_t> input_passes_{0};
  WakeSignal output_wake_;
  int stop_input_fd_ = -1;  // an eventfd that wakes the input thread
  std::thread output_thread_;
  std::thread input_thread_;
};

}  // namespace tarvel::system
