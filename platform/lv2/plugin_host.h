// The plug-in's engine host: the virtual clock host, keeping each message
// the engine sends, at the frame it goes out, in a fixed ring until the
// block that holds that frame writes it. Every message goes out the
// plug-in's reported latency after the frame its due time stands for, so
// that a tick that the engine computes in the clock step after it still
// goes out at its own frame. run() only: no allocation.
#pragma once

#include <array>
#include <cstdint>

#include "platform/lv2/frame_map.h"
#include "platform/offline/virtual_clock_host.h"

namespace tarvel::lv2 {

class PluginHost final : public offline::VirtualClockHost {
 public:
  struct Due {
    int64_t frame;  // on the host's stream, from the first block
    uint32_t message;
  };

  PluginHost(const FrameMap& map, int64_t latency_frames) noexcept
      : map_(map), latency_frames_(latency_frames) {}

  // The oldest message kept, if any.
  const Due* front() const noexcept {
    return read_ == write_ ? nullptr : &ring_[read_ % kCapacity];
  }
  void pop() noexcept { ++read_; }
  // Messages that found the ring full (a block of thousands of notes).
  uint32_t lost() const noexcept { return lost_; }

 private:
  void record(int64_t time_us, uint32_t message) noexcept override {
    if (write_ - read_ == kCapacity) {
      ++lost_;
      return;
    }
    ring_[write_ % kCapacity] = {map_.frame_at(time_us) + latency_frames_,
                                 message};
    ++write_;
  }

  static constexpr uint32_t kCapacity = 4096;
  const FrameMap& map_;
  const int64_t latency_frames_;
  std::array<Due, kCapacity> ring_{};
  uint32_t read_ = 0;
  uint32_t write_ = 0;
  uint32_t lost_ = 0;
};

}  // namespace tarvel::lv2
