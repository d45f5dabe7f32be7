// The ring of received short messages from the input thread (the one
// producer) to the timer thread (the one consumer). 256 slots of 32 bits in
// a block the engine publishes; one slot always stays free, so at most 255
// messages wait and a full ring drops the newest. The indexes are the
// platform's single-producer ring (lock_free_ring.h): the first message
// after attach goes into slot 1, and a message is never read half-written.
#pragma once

#include <cstdint>

#include "platform/lock_free_ring.h"

namespace tarvel {

class MidiInQueue {
 public:
  static constexpr int16_t kSize = 256;

  // Window thread, while neither callback can run.
  void attach(uint32_t* items) noexcept;
  void detach() noexcept;

  // Consumer (timer thread).
  bool is_empty() const noexcept;
  // The oldest message; only after is_empty() said false (0 otherwise).
  uint32_t pop() noexcept;
  // Messages popped since the queue was built, wrapping.
  uint32_t taken() const noexcept { return taken_; }

  // Producer (input thread). Drops the message when the ring is full.
  void push(uint32_t message) noexcept;
  // How many more messages push() takes now; the consumer only adds to it.
  // Producer, or any thread for a figure that may be stale.
  uint32_t room() const noexcept;

 private:
  using Indexes = SpscIndexes<kSize>;

  uint32_t* items_ = nullptr;
  Indexes indexes_;
  uint32_t taken_ = 0;  // consumer only
};

}  // namespace tarvel
