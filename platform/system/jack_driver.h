// MIDI ports on a JACK server through libjack. Our client carries the two
// virtual ports ("in", "out") that other programs connect to, and one own
// port per opened system port, connected to it. The process callback writes
// every message at the frame of its delivery time and time-stamps input to
// the frame, so neither side is quantised to the period.
#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/client_name.h"
#include "platform/system/cycle_clock.h"
#include "platform/system/port_driver.h"
#include "platform/system/rt_clock.h"
#include "platform/system/spsc_ring.h"

namespace tarvel::system {

class JackDriver final : public PortDriver {
 public:
  // Connects to a running server (server_name empty: the default one);
  // never starts a server. nullptr when none answers. The client is named
  // client_name (empty: the program's name); when another client has that
  // name, "NAME 2", "NAME 3" and so on, as a second copy of the program.
  static std::unique_ptr<JackDriver> connect(
      const std::string& server_name, const std::string& client_name,
      const std::atomic<uint32_t>& timer_interval_ms);
  ~JackDriver() override;

  void list_outputs(std::vector<std::string>& names) override;
  void list_inputs(std::vector<std::string>& names) override;
  MmResult attach_output(std::size_t slot, const std::string& name,
                         OutputQueue& queue) override;
  void detach_output(std::size_t slot) override;
  MmResult attach_input(std::size_t slot, const std::string& name,
                        InputTarget& target) override;
  void detach_input(std::size_t slot) override;
  // The notice comes on JACK's notification thread, once for every port
  // registered or unregistered by any client, ours too.
  void watch_ports(PortsChanged notify, void* context) override;

  void wake_input() noexcept override { input_wake_.post(); }
  bool alive() const noexcept override {
    const ClientLife* life = life_.load(std::memory_order_acquire);
    return life && life->alive.load(std::memory_order_acquire);
  }

  // Any thread.
  uint32_t xrun_count() const noexcept { return xruns_.load(); }
  // Messages that reached the process callback after the start of the
  // cycle they fell in, so went out late, at its first frame.
  uint32_t late_count() const noexcept { return late_.load(); }
  // Input events dropped because they were no well-formed short message
  // (a data byte of 0x80 or more, a wrong length for the status, a data
  // byte without a status); SysEx is ignored without being counted.
  uint32_t malformed_count() const noexcept { return malformed_.load(); }
  // Input events lost because the input thread fell behind by more than
  // the ring between it and the process callback holds.
  uint32_t input_overflow_count() const noexcept {
    return input_overflow_.load();
  }
  bool input_realtime_granted() const noexcept {
    return input_realtime_.load();
  }

  // Time that input waits before its callback, so that events read at the
  // start of a cycle but stamped later in it are delivered evenly.
  static constexpr int64_t kInputLatencyUs = 2000;

  // Window thread: full name of our virtual port of that direction.
  std::string virtual_port_name(bool output) const;

 private:
  // Whether one client's server still runs. A client that outlived its
  // server keeps its record: a late shutdown notice must not mark the
  // client opened after it as dead.
  struct ClientLife {
    std::atomic<bool> alive{true};
  };
  struct InputEvent {
    uint32_t message = 0;
    uint32_t session = 0;
    int64_t time_us = 0;
  };
  struct OutEntry {
    std::atomic<jack_port_t*> port{nullptr};
    std::atomic<OutputQueue*> queue{nullptr};
  };
  struct InEntry {
    std::atomic<jack_port_t*> port{nullptr};
    std::atomic<InputTarget*> target{nullptr};
    std::atomic<uint32_t> session{0};
    // Process thread -> input thread; more than one cycle's events on a
    // port (JACK's MIDI buffer carries some 2,700 short messages).
    SpscRing<InputEvent, 4096> events;
  };
  // Entry 0 is the virtual port; entry 1 + slot is the slot's own port.
  static constexpr std::size_t kEntries = kMaxPorts + 1;

  JackDriver(std::string server_name, std::string client_name,
             const std::atomic<uint32_t>& timer_interval_ms);
  bool open_client();
  // Opens our client under the first free name of the series; nullptr
  // when the server does not answer.
  jack_client_t* open_first_free_name(jack_status_t& status) const;
  void close_client();
  bool ensure_client();
  void wait_for_cycle();
  void wait_for_input_pass();
  void list_ports(unsigned long flags, std::vector<std::string>& names);
  jack_port_t* own_port(std::size_t entry, bool output);

  static int on_process(jack_nframes_t frames, void* self);
  static void on_shutdown(void* life);
  static int on_xrun(void* self);
  static int on_buffer_size(jack_nframes_t frames, void* self);
  static void on_port_registration(jack_port_id_t port, int registered,
                                   void* self);
  void process(jack_nframes_t frames) noexcept;
  void run_input();

  const std::string server_name_;
  const std::string client_name_;
  const std::atomic<uint32_t>& timer_interval_ms_;
  jack_client_t* client_ = nullptr;  // window thread
  std::atomic<ClientLife*> life_{nullptr};
  // Records of clients whose server died (their notice has come); freed
  // with the driver.
  std::vector<std::unique_ptr<ClientLife>> dead_lives_;
  std::atomic<uint64_t> cycles_{0};  // odd while a process call runs
  CycleClock cycle_clock_;           // process thread
  std::atomic<uint32_t> xruns_{0};
  std::atomic<uint32_t> late_{0};
  std::atomic<uint32_t> malformed_{0};
  std::atomic<uint32_t> input_overflow_{0};
  std::atomic<int64_t> period_us_{0};
  std::array<OutEntry, kEntries> outs_;
  std::array<InEntry, kEntries> ins_;
  std::array<std::size_t, kMaxPorts> out_entry_of_slot_{};  // window thread
  std::array<std::size_t, kMaxPorts> in_entry_of_slot_{};
  WakeSignal input_wake_;
  std::atomic<bool> stopping_{false};
  // Odd while the input thread reads targets and delivers, as cycles_ for
  // the process call: a closing port waits for the pass it may have
  // missed, not for the thread to be idle, which a thread that goes on
  // passing may never be when looked at.
  std::atomic<uint64_t> input_passes_{0};
  std::atomic<bool> input_realtime_{false};
  std::thread input_thread_;
  // watch_ports: the notice and its context; notifying_ counts notices
  // running on JACK's thread, so that a change waits for them.
  std::atomic<PortsChanged> watch_notify_{nullptr};
  std::atomic<void*> watch_context_{nullptr};
  std::atomic<int> notifying_{0};
};

}  // namespace tarvel::system
