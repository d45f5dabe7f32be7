// Which frame of the host's stream a time on the engine's clock stands for.
// The plug-in's engine clock runs at the frames' pace while the engine
// keeps its own tempo or the host stands still, and at the pace of the
// host's beats while the host rolls (so that the engine's ticks fall on the
// host's beat grid whatever the host's tempo); each change of pace begins a
// segment. The engine's messages fall due a little in the past (the clock
// step that computes a tick runs after it), so the last few segments are
// kept. Fixed storage: run() only.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace tarvel::lv2 {

class FrameMap {
 public:
  // From frame on, the engine's clock runs from engine_us, us_per_frame
  // (more than 0) a frame.
  void begin(int64_t frame, double engine_us, double us_per_frame) noexcept {
    if (count_ == 0 || segments_[newest_].frame != frame) {
      newest_ = (newest_ + 1) % kSegments;
      if (count_ < kSegments) ++count_;
    }
    segments_[newest_] = {frame, engine_us, us_per_frame};
  }

  // The nearest frame of engine time engine_us; a time older than every
  // segment kept is the oldest segment's first frame.
  int64_t frame_at(int64_t engine_us) const noexcept {
    const auto t = static_cast<double>(engine_us);
    for (int n = 0, i = newest_; n < count_;
         ++n, i = (i + kSegments - 1) % kSegments) {
      const Segment& s = segments_[i];
      if (s.engine_us <= t || n == count_ - 1) {
        const double frames = (t - s.engine_us) / s.us_per_frame;
        return s.frame + (frames > 0 ? std::llround(frames) : 0);
      }
    }
    return 0;
  }

 private:
  struct Segment {
    int64_t frame;
    double engine_us;
    double us_per_frame;
  };
  static constexpr int kSegments = 64;
  std::array<Segment, kSegments> segments_{};
  int count_ = 0;
  int newest_ = kSegments - 1;
};

}  // namespace tarvel::lv2
