// The ring of received short messages from the input thread (the one
// producer) to the timer thread (the one consumer). 256 slots of 32 bits; one
// slot always stays free, so at most 255 messages wait and a full ring drops
// the newest. Only the producer writes write_index and only the consumer
// writes read_index; the producer stores the slot before it publishes the
// index (release), and the consumer reads the index (acquire) before the slot,
// so a message is never read half-written. The consumer hands a slot back the
// same way.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarvel {

class MidiInQueue {
 public:
  static constexpr int16_t kSize = 256;

  // Window thread, while neither callback can run.
  void attach(uint32_t* items) noexcept;
  void detach() noexcept;

  // Consumer (timer thread).
  bool is_empty() const noexcept;
  uint32_t pop() noexcept;  // only after is_empty() said false
  // Messages popped since the queue was built, wrapping.
  uint32_t taken() const noexcept { return taken_; }

  // Producer (input thread). Drops the message when the ring is full.
  void push(uint32_t message) noexcept;
  // How many more messages push() takes now; the consumer only adds to it.
  // Producer, or any thread for a figure that may be stale.
  uint32_t room() const noexcept;

 private:
  static uint16_t next(uint16_t index) noexcept {
    return static_cast<uint16_t>(index + 1 == kSize ? 0 : index + 1);
  }

  uint32_t* items_ = nullptr;
  std::atomic<uint16_t> read_index_{0};
  std::atomic<uint16_t> write_index_{0};
  uint32_t taken_ = 0;  // consumer only
};

}  // namespace tarvel
