// JACK transport as an outside clock (platform/sync/outside_clocks.h), and
// our client as JACK's timebase master.
//
// Following: at each cycle's start the transport's state and position
// become a TimelinePoint on the frame clock, at the cycle's first frame.
// With a timebase master's bar, beat and tick the point has beats and the
// master's tempo; the position is carried on from cycle to cycle at that
// tempo and taken afresh from the master only when the two part by more
// than the master's tick (its whole ticks would otherwise move the grid
// by up to a tick each cycle). Without a master the beats are the frame
// position at the engine's own tempo, carried on in the same way. A transport
// frame that does not follow on from the last cycle is a relocation.
//
// Leading: as timebase master we give every cycle bar, beat and tick (4/4)
// from the engine's own tempo, carried on from the last cycle, and from
// the frame position at that tempo after a relocation.
#pragma once

#include <jack/jack.h>
#include <jack/transport.h>

#include <atomic>
#include <cstdint>

#include "platform/jack/frame_clock.h"
#include "platform/sync/outside_clocks.h"

namespace tarvel::system {

class JackTransport final : public OutsideClockSource {
 public:
  static constexpr float kBeatsPerBar = 4.0f;
  static constexpr float kBeatType = 4.0f;
  // Our ticks as master: fine enough that whole ticks lose no frame.
  static constexpr double kTicksPerBeat = 1920.0 * 1000.0;

  // Window thread.
  bool enable(bool on) override;
  bool set_tempo_master(bool on) override;
  // Rolls or stops the transport (for every client on the server).
  bool request_play(bool play) override;
  double shown_tempo() const noexcept override {
    return shown_bpm_.load(std::memory_order_relaxed);
  }
  // Window thread: the client that carries the transport now, or nullptr
  // before it closes. A wish to lead is applied to a new client.
  void attach(jack_client_t* client);

  // Process thread, at each cycle's start, after the frame clock began
  // the cycle.
  void on_cycle(jack_client_t* client, const FrameClock& clock,
                jack_nframes_t frames) noexcept;
  // Process thread only (the engine's timer runs in the cycle); false on
  // any other thread, where the cycle's reading is not to be had.
  bool read(int64_t now_us, TimelinePoint& point) noexcept override;
  // The engine's timer thread.
  void take_own_timeline(const TimelinePoint& own) noexcept override;

  // Any thread: cycles in which the transport's position jumped.
  uint32_t relocations() const noexcept {
    return relocations_.load(std::memory_order_relaxed);
  }

 private:
  static void on_timebase(jack_transport_state_t state, jack_nframes_t frames,
                          jack_position_t* pos, int new_pos, void* self);
  void lead(jack_position_t& pos, bool new_pos) noexcept;
  void take_beats(const jack_position_t& pos, const FrameClock& clock,
                  TimelinePoint& point) const noexcept;
  void take_frame_position(const FrameClock& clock,
                           TimelinePoint& point) const noexcept;

  jack_client_t* client_ = nullptr;  // window thread
  std::atomic<bool> enabled_{false};
  std::atomic<bool> master_wanted_{false};
  bool master_ = false;  // window thread: registered as master
  std::atomic<double> own_quarters_per_minute_{120.0};
  std::atomic<double> shown_bpm_{0.0};
  std::atomic<uint32_t> relocations_{0};

  // Process thread.
  TimelinePoint point_;
  bool have_point_ = false;
  bool read_this_cycle_ = false;
  jack_nframes_t last_frame_ = 0;
  jack_nframes_t last_cycle_frames_ = 0;
  bool last_rolling_ = false;
  bool last_locating_ = false;
  // As master: the position we gave last, at transport frame master_frame_.
  double master_quarter_ = 0.0;
  jack_nframes_t master_frame_ = 0;
  double master_tempo_ = 0.0;
  bool master_placed_ = false;
};

}  // namespace tarvel::system
