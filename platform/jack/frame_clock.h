// The program's clock while JACK drives it: the frames the server has run
// since our client started, in microseconds at the server's rate. Each
// cycle begins where its first frame says, so that what the engine
// computes on this clock falls on frames exactly, however late or early the
// cycle ran by the wall clock; an xrun that skips frames moves the clock
// with them, and a change of the sample rate goes on from the frame where
// it happened. A frame time that leaps far beyond the wall time passed is
// no lost time but another clock's frames (PipeWire gives each driver its
// own frame position, and a client follows whichever drives its graph):
// the clock then goes on by the wall time, so that a cycle never catches
// up with more music than has passed. Between cycles (other threads, or
// once the server has gone) the clock runs on with the monotonic clock from
// the last cycle's start.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/time_units.h"
#include "platform/timing/rt_clock.h"

namespace tarvel::system {

class FrameClock {
 public:
  static constexpr auto kUsPerSecond =
      static_cast<double>(tarvel::kUsPerSecond);

  // origin_us: the clock's reading when it is built; the first cycle
  // begins where the monotonic clock has carried it by then.
  explicit FrameClock(int64_t origin_us = 0) noexcept
      : offset_us_(origin_us - monotonic_us()) {}

  // began_monotonic_us of a cycle that need not be tied to the monotonic
  // clock (see wants_anchor).
  static constexpr int64_t kUnanchored = std::numeric_limits<int64_t>::min();
  // Ties to the monotonic clock are renewed at least this often, in
  // cycles, so that other threads follow a sound card's drift.
  static constexpr uint32_t kAnchorCycles = 256;
  // How far skipped frames may run ahead of the wall time passed, on top of
  // two cycles, and still be taken as time an xrun lost: the wall time of a
  // cycle is read to within a fraction of a cycle, an xrun's frames follow
  // it closely, and another driver's frames lie seconds to hours away.
  static constexpr int64_t kSkipBeyondWallUs = 20000;

  // Process thread, before begin_cycle: whether this cycle must say when
  // it began on the monotonic clock. Reading that costs more than the
  // rest of the cycle's bookkeeping; the clock needs it after a restart,
  // when the frames did not follow on from the last cycle (an xrun
  // skipped some, or another driver's frames came: the wall time tells
  // which), and every kAnchorCycles, and reads on from the last tie in
  // between.
  bool wants_anchor(uint32_t first_frame) const noexcept {
    return rate_ == 0 || restart_.load(std::memory_order_acquire) ||
           first_frame != last_frame_ + frames_ ||
           cycles_unanchored_ >= kAnchorCycles;
  }

  // Process thread, at the start of each cycle: JACK's frame time of its
  // first frame (32 bits, wrapping), its length in frames, the server's
  // rate, and when the cycle began on the monotonic clock, or kUnanchored
  // when wants_anchor said no.
  void begin_cycle(uint32_t first_frame, uint32_t frames, uint32_t rate,
                   int64_t began_monotonic_us) noexcept {
    bool anchored = began_monotonic_us != kUnanchored;
    if (!anchored && rate_ == 0) {
      began_monotonic_us = monotonic_us();
      anchored = true;
    }
    // A restart asked for while this cycle went unanchored waits for the
    // next cycle, which is anchored.
    if ((anchored && restart_.load(std::memory_order_acquire) &&
         restart_.exchange(false, std::memory_order_acq_rel)) ||
        rate_ == 0) {
      segment_us_ =
          static_cast<double>(began_monotonic_us + offset_us_.load(kRelaxed));
      segment_frames_ = 0;
      rate_ = rate;
    } else {
      // A frame time that went back is taken as no time passed: the clock
      // never runs backwards.
      const uint32_t advanced = first_frame - last_frame_;
      if (advanced < kBackwards) {
        if (anchored && advanced > frames_ &&
            leaps_beyond_wall(advanced, began_monotonic_us))
          begin_segment_at_wall(began_monotonic_us);
        else
          segment_frames_ += advanced;
      }
      if (rate != rate_) {
        segment_us_ += frames_to_us(segment_frames_);
        segment_frames_ = 0;
        rate_ = rate;
      }
    }
    last_frame_ = first_frame;
    frames_ = frames;
    start_us_ = segment_us_ + frames_to_us(segment_frames_);
    if (!anchored) {
      ++cycles_unanchored_;
      return;
    }
    cycles_unanchored_ = 0;
    offset_us_.store(
        static_cast<int64_t>(std::floor(start_us_)) - began_monotonic_us,
        kRelaxed);
  }

  // Process thread, after begin_cycle: this cycle's bounds on the clock.
  double start_us() const noexcept { return start_us_; }
  double end_us() const noexcept { return start_us_ + frames_to_us(frames_); }
  // The frame within this cycle of a time on the clock, rounded to the
  // nearest; negative before the cycle.
  int64_t frame_of(int64_t us) const noexcept {
    return std::llround((static_cast<double>(us) - start_us_) * rate_ /
                        kUsPerSecond);
  }
  uint32_t rate() const noexcept { return rate_; }

  // Any thread.
  int64_t now_us() const noexcept {
    return monotonic_us() + offset_us_.load(kRelaxed);
  }

  // Window thread, before a new client's first cycle: the clock goes on
  // from where it stands then, not from the new server's frames.
  void restart() noexcept { restart_.store(true, std::memory_order_release); }

 private:
  static constexpr auto kRelaxed = std::memory_order_relaxed;
  static constexpr uint32_t kBackwards = 0x80000000u;

  double frames_to_us(uint64_t frames) const noexcept {
    return static_cast<double>(frames) * kUsPerSecond / rate_;
  }

  // Whether frames skipped since the last cycle put the clock further
  // ahead than the wall time since the last tie allows.
  bool leaps_beyond_wall(uint32_t advanced,
                         int64_t began_monotonic_us) const noexcept {
    const double by_frames = start_us_ + frames_to_us(advanced);
    const double by_wall =
        static_cast<double>(began_monotonic_us + offset_us_.load(kRelaxed));
    return by_frames - by_wall > kSkipBeyondWallUs + 2 * frames_to_us(frames_);
  }

  // A new segment where the wall clock says, never before the end of the
  // last cycle.
  void begin_segment_at_wall(int64_t began_monotonic_us) noexcept {
    const double by_wall =
        static_cast<double>(began_monotonic_us + offset_us_.load(kRelaxed));
    segment_us_ = std::max(by_wall, start_us_ + frames_to_us(frames_));
    segment_frames_ = 0;
  }

  // Process thread only.
  uint32_t rate_ = 0;
  uint32_t last_frame_ = 0;
  uint32_t frames_ = 0;
  uint32_t cycles_unanchored_ = 0;
  uint64_t segment_frames_ = 0;  // since the segment began, at rate_
  double segment_us_ = 0;        // the clock at the segment's first frame
  double start_us_ = 0;
  // The clock minus the monotonic clock, as of the last cycle's start.
  std::atomic<int64_t> offset_us_;
  std::atomic<bool> restart_{true};
};

}  // namespace tarvel::system
