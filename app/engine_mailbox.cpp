#include "app/engine_mailbox.h"

namespace tarvel {

static_assert((EngineMailbox::kCapacity & (EngineMailbox::kCapacity - 1)) == 0);

// Each slot's sequence says whose turn it is: equal to a write position, it
// is free for that writer; one past it, it holds that writer's message for
// the reader.
EngineMailbox::EngineMailbox() noexcept {
  for (std::size_t i = 0; i < kCapacity; ++i)
    slots_[i].sequence.store(i, std::memory_order_relaxed);
}

bool EngineMailbox::post(uint32_t msg) noexcept {
  std::size_t position = write_position_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = slots_[position & (kCapacity - 1)];
    const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
    const auto turn = static_cast<std::ptrdiff_t>(sequence - position);
    if (turn == 0) {
      if (write_position_.compare_exchange_weak(position, position + 1,
                                                std::memory_order_relaxed)) {
        slot.msg = msg;
        slot.sequence.store(position + 1, std::memory_order_release);
        return true;
      }
    } else if (turn < 0) {
      return false;  // the reader has not caught up: full
    } else {
      position = write_position_.load(std::memory_order_relaxed);
    }
  }
}

std::optional<uint32_t> EngineMailbox::take() noexcept {
  Slot& slot = slots_[read_position_ & (kCapacity - 1)];
  const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
  if (sequence != read_position_ + 1) return std::nullopt;
  const uint32_t msg = slot.msg;
  slot.sequence.store(read_position_ + kCapacity, std::memory_order_release);
  ++read_position_;
  return msg;
}

}  // namespace tarvel
