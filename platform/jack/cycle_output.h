// One output queue's share of a JACK cycle: each message whose nearest
// frame lies in the cycle goes out at that frame (one due in the cycle's
// last half frame waits for the next cycle's first, its nearest), in the
// order sent, none before the one written before it.
//
// A queue that drains (its port is closing) gives everything it holds in
// this cycle, whatever its due time, then the note-offs of what still
// sounds: the close waits for that, not for the frame clock to reach the
// due times, which it may do long after the wall clock when cycles are
// lost or run slow.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/jack/frame_clock.h"
#include "platform/midi_protocol.h"
#include "platform/system/output_queue.h"

namespace tarvel::system {

struct CycleBounds {
  uint32_t frames = 0;             // the cycle's length
  int64_t latency_us = 0;          // on top of every due time
  double previous_start_us = 0.0;  // where the cycle before began
};

// Process thread. write(frame, bytes, length) puts one event in the port's
// buffer; false when the buffer is full, and the rest waits for the next
// cycle. Returns how many messages went out a cycle or more after the
// cycle of their frame.
template <class WriteEvent>
uint32_t write_queue_in_cycle(OutputQueue& queue, const FrameClock& clock,
                              const CycleBounds& cycle,
                              WriteEvent&& write) noexcept {
  const int64_t last_frame_index = static_cast<int64_t>(cycle.frames) - 1;
  uint32_t late = 0;
  int64_t last_frame = 0;
  uint32_t message = 0;
  int64_t delivery_us = 0;
  while (queue.peek(cycle.latency_us, message, delivery_us)) {
    const bool draining = queue.draining();
    const int64_t nearest_frame = clock.frame_of(delivery_us);
    if (nearest_frame >= static_cast<int64_t>(cycle.frames) && !draining) break;
    uint8_t bytes[3];
    const std::size_t length = unpack_short_message(message, bytes);
    if (length == 0) {
      queue.pop(delivery_us);
      continue;
    }
    if (static_cast<double>(delivery_us) < cycle.previous_start_us && !draining)
      ++late;
    const int64_t frame =
        std::clamp(nearest_frame, last_frame, last_frame_index);
    if (!write(static_cast<uint32_t>(frame), bytes, length)) break;
    queue.pop(delivery_us);
    last_frame = frame;
  }
  return late;
}

}  // namespace tarvel::system
