// When each JACK cycle begins and ends on our clock. JACK's own estimate of
// its cycle times wanders by a tenth of a millisecond over seconds, and
// messages placed by it wander against the frame clock by as much. A
// second-order delay-locked loop of lower bandwidth, fed with JACK's
// estimate, follows the frame clock's rate without that wander; its cycles
// tile time exactly (each begins where the one before ended), so no message
// falls between two cycles or into both.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarvel::system {

class CycleClock {
 public:
  // Bandwidth of the loop: it averages JACK's estimate over about 1/(2 pi B)
  // seconds. A loop that has just started runs wider, so that it learns the
  // frame clock's rate within seconds, and narrows to kBandwidthHz.
  static constexpr double kBandwidthHz = 0.05;
  static constexpr double kStartBandwidthHz = 1.0;
  static constexpr double kNarrowingSeconds = 2.0;
  // JACK's estimate this far from the loop's is a jump (a stalled server, a
  // clock step): start afresh from JACK's. Smaller errors are clamped, so
  // that one odd cycle moves the loop only a little.
  static constexpr double kResetUs = 1000.0;
  static constexpr double kLargestErrorUs = 300.0;

  // Process thread, once per cycle, with JACK's estimate of when this
  // cycle starts and the next one does (on our clock), and the frame time
  // of the cycle's first frame: a cycle that does not follow the last one
  // (an xrun skipped frames) starts the loop afresh. Afterwards start_us()
  // and end_us() are this cycle's.
  void update(double jack_start_us, double jack_next_us, uint32_t frames,
              uint32_t first_frame) noexcept {
    const bool follows = first_frame == next_frame_;
    next_frame_ = first_frame + frames;
    if (!ready_ || frames != frames_) {
      // A new loop: JACK's period is the first guess of the rate.
      start_us_ = jack_start_us;
      end_us_ = jack_next_us;
      period_us_ = jack_next_us - jack_start_us;
      frames_ = frames;
      ready_ = true;
      learned_us_ = 0;
      return;
    }
    if (!follows || std::fabs(jack_start_us - end_us_) > kResetUs) {
      // A jump moves the cycles, not the frame clock's rate: keep the rate
      // learned so far.
      start_us_ = jack_start_us;
      end_us_ = jack_start_us + period_us_;
      return;
    }
    learned_us_ += period_us_;
    const double narrowing = std::exp(-learned_us_ * 1e-6 / kNarrowingSeconds);
    const double bandwidth =
        kBandwidthHz + (kStartBandwidthHz - kBandwidthHz) * narrowing;
    const double omega = 2.0 * M_PI * bandwidth * period_us_ * 1e-6;
    const double error =
        std::clamp(jack_start_us - end_us_, -kLargestErrorUs, kLargestErrorUs);
    start_us_ = end_us_;
    end_us_ += std::sqrt(2.0) * omega * error + period_us_;
    period_us_ += omega * omega * error;
  }

  double start_us() const noexcept { return start_us_; }
  double end_us() const noexcept { return end_us_; }

 private:
  bool ready_ = false;
  uint32_t frames_ = 0;
  uint32_t next_frame_ = 0;  // wraps with JACK's frame time
  double start_us_ = 0;
  double end_us_ = 0;
  double period_us_ = 0;
  double learned_us_ = 0;  // time the loop has run since it started
};

}  // namespace tarvel::system
