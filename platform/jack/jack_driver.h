// MIDI ports on a JACK server through libjack. Our client carries the two
// virtual ports ("in", "out") that other programs connect to, and one own
// port per opened system port, connected to it.
//
// JACK's process callback drives: the program's clock is the frame clock
// (frame_clock.h), input reaches its target in the cycle it arrives with
// the time of its frame, a cycle hook (the engine's timer, cycle_timer.h)
// runs next, and every message goes out at the frame of its due time.
// Messages that other threads send wait in their port's queue for the next
// cycle. No thread of ours runs for the ports.
#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine_timing.h"
#include "platform/jack/frame_clock.h"
#include "platform/jack/jack_transport.h"
#include "platform/jack/pass_counter.h"
#include "platform/sync/output_clock.h"
#include "platform/system/client_name.h"
#include "platform/system/port_driver.h"

namespace tarvel::system {

// What runs in JACK's process callback besides the ports.
class CycleHook {
 public:
  virtual ~CycleHook() = default;
  // Process thread, once a cycle, after the cycle's input has been
  // delivered and before the outputs are written. The driver's clock then
  // reads the end of the cycle plus JackDriver::kLookAheadUs. Never blocks.
  virtual void on_cycle() noexcept = 0;
  // JACK's notification thread: the server has gone, no cycle comes any
  // more until a new client opens. Never blocks.
  virtual void on_server_gone() noexcept = 0;
};

class JackDriver final : public PortDriver {
 public:
  // Connects to a running server (server_name empty: the default one);
  // never starts a server. nullptr when none answers. The client is named
  // client_name (empty: the program's name); when another client has that
  // name, "NAME 2", "NAME 3" and so on, as a second copy of the program;
  // first_copy: the number tried first (the copy's own number).
  // clock_origin_us: the clock's reading at the start.
  static std::unique_ptr<JackDriver> connect(const std::string& server_name,
                                             const std::string& client_name,
                                             int64_t clock_origin_us = 0,
                                             int first_copy = 1);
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

  bool alive() const noexcept override {
    const ClientLife* life = life_.load(std::memory_order_acquire);
    return life && life->alive.load(std::memory_order_acquire);
  }

  // Any thread: the program's clock in microseconds (frame_clock.h). On
  // the process thread it reads the frame of the input being delivered,
  // and, while the cycle hook runs, the end of the cycle plus
  // kLookAheadUs.
  int64_t now_us() const noexcept override;

  // How far past the end of a cycle the hook's clock reads. The engine's
  // 2 ms clock steps process the ticks the step before crossed, and a tick
  // granted by a received clock is crossed within a step more: so every
  // tick due before the cycle ends, or granted by a clock in it, is
  // processed in it and goes out at its own frame.
  static constexpr int64_t kLookAheadUs = 2 * kClockStepUs;
  // The latency of every message on top of its due time while an external
  // clock arrives. The engine's scheduler reaches the ticks a clock granted
  // up to a few clock steps after the clock, later than the look-ahead
  // covers; with this constant each such tick still falls at its clock's
  // frame plus it. On the engine's own clock every tick is reached before
  // its cycle ends, and messages go out at their due frames.
  static constexpr int64_t kSyncLatencyUs = 8000;
  // A clock this recent means an external clock is running (one comes
  // every 83 ms at 30 BPM).
  static constexpr int64_t kSyncClockHoldUs = 500000;

  // Window thread. nullptr for none; when it returns, the hook set before
  // is not running and is not called again.
  void set_cycle_hook(CycleHook* hook);
  // Any thread but the process thread: returns once the process call
  // running now, if any, has ended (bounded: a server that stopped
  // calling is not waited for).
  void wait_for_cycle() const;
  // Whether the calling thread is in one of our process calls.
  static bool on_process_thread() noexcept;

  // Any thread.
  uint32_t xrun_count() const noexcept { return xruns_.load(); }
  // Messages that went out a cycle or more after the cycle of their frame
  // (sends from other threads go out in the next cycle by design).
  uint32_t late_count() const noexcept { return late_.load(); }
  // Input events dropped because they were no well-formed short message
  // (a data byte of 0x80 or more, a wrong length for the status, a data
  // byte without a status); SysEx is ignored without being counted.
  uint32_t malformed_count() const noexcept { return malformed_.load(); }
  // Cycles run in freewheel mode, and changes of the buffer size seen.
  uint32_t freewheel_cycles() const noexcept {
    return freewheel_cycles_.load();
  }
  uint32_t buffer_size_changes() const noexcept {
    return buffer_size_changes_.load();
  }

  // Any thread: whether the server runs our process callback in real time.
  bool realtime() const noexcept { return realtime_.load(); }

  // Any thread: the playback latency of our output ports, the longest
  // (what JACK says lies between their frames and the sound, through
  // whatever they connect to), in microseconds.
  int64_t output_latency_us() const noexcept;
  // The clock by the wall and that latency, for a clock that maps the
  // frames to its own time (an Ableton Link session).
  OutputClock output_clock() const noexcept;

  // JACK transport as our client sees it, the outside clock it offers.
  JackTransport& transport() noexcept { return transport_; }

  // Window thread: full name of our virtual port of that direction.
  std::string virtual_port_name(bool output) const;

 private:
  // Whether one client's server still runs. A client that outlived its
  // server keeps its record: a late shutdown notice must not mark the
  // client opened after it as dead.
  struct ClientLife {
    std::atomic<bool> alive{true};
    JackDriver* driver = nullptr;
  };
  struct OutEntry {
    std::atomic<jack_port_t*> port{nullptr};
    std::atomic<OutputQueue*> queue{nullptr};
  };
  struct InEntry {
    std::atomic<jack_port_t*> port{nullptr};
    std::atomic<InputTarget*> target{nullptr};
  };
  // Entry 0 is the virtual port; entry 1 + slot is the slot's own port.
  static constexpr std::size_t kEntries = kMaxPorts + 1;

  JackDriver(std::string server_name, std::string client_name,
             int64_t clock_origin_us, int first_copy);
  bool open_client();
  void close_client();
  bool ensure_client();
  void list_ports(unsigned long flags, std::vector<std::string>& names);
  jack_port_t* own_port(std::size_t entry, bool output);

  static int on_process(jack_nframes_t frames, void* self);
  static void on_shutdown(void* life);
  static int on_xrun(void* self);
  static int on_buffer_size(jack_nframes_t frames, void* self);
  static int on_sample_rate(jack_nframes_t rate, void* self);
  static void on_freewheel(int starting, void* self);
  static void on_port_registration(jack_port_id_t port, int registered,
                                   void* self);
  static void on_latency(jack_latency_callback_mode_t mode, void* self);
  void pass_latency_on(jack_latency_callback_mode_t mode) noexcept;
  void process(jack_nframes_t frames) noexcept;
  void begin_cycle(jack_nframes_t frames) noexcept;
  void deliver_input(jack_nframes_t frames) noexcept;
  void run_hook() noexcept;
  void write_output(jack_nframes_t frames) noexcept;

  const std::string server_name_;
  const std::string client_name_;
  const int first_copy_;
  jack_client_t* client_ = nullptr;  // window thread
  std::atomic<ClientLife*> life_{nullptr};
  // Records of clients whose server died (their notice has come); freed
  // with the driver.
  std::vector<std::unique_ptr<ClientLife>> dead_lives_;
  PassCounter cycles_;  // one pass per process call
  FrameClock clock_;
  JackTransport transport_;
  double previous_start_us_ = 0;  // process thread
  // When the last timing clock came in, on any input port; process thread.
  int64_t last_sync_clock_us_ = std::numeric_limits<int64_t>::min() / 2;
  std::atomic<uint32_t> rate_{0};
  std::atomic<bool> freewheeling_{false};
  std::atomic<bool> realtime_{false};
  std::atomic<CycleHook*> hook_{nullptr};
  std::atomic<uint32_t> xruns_{0};
  std::atomic<uint32_t> late_{0};
  std::atomic<uint32_t> malformed_{0};
  std::atomic<uint32_t> freewheel_cycles_{0};
  std::atomic<uint32_t> buffer_size_changes_{0};
  std::atomic<uint32_t> playback_latency_frames_{0};
  std::array<OutEntry, kEntries> outs_;
  std::array<InEntry, kEntries> ins_;
  // How many entries from the first may have a port: the process call
  // looks at no more. Ports stay registered until the client closes.
  std::atomic<std::size_t> out_entries_{0};
  std::atomic<std::size_t> in_entries_{0};
  std::array<std::size_t, kMaxPorts> out_entry_of_slot_{};  // window thread
  std::array<std::size_t, kMaxPorts> in_entry_of_slot_{};
  // watch_ports: the notice and its context; notifying_ counts notices
  // running on JACK's thread, so that a change waits for them.
  std::atomic<PortsChanged> watch_notify_{nullptr};
  std::atomic<void*> watch_context_{nullptr};
  std::atomic<int> notifying_{0};
};

}  // namespace tarvel::system
