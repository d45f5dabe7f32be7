// A bounded ring that several threads push into and one thread drains, in
// the order the pushes took their places. It manages indexes only: each
// cell carries a sequence number that says whether it is free or filled, so
// a push never waits for another pusher and never allocates.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tarvel::system {

template <typename T, std::size_t Capacity>
class MpscRing {
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0,
                "capacity must be a power of two");

 public:
  MpscRing() noexcept { reset(); }
  MpscRing(const MpscRing&) = delete;
  MpscRing& operator=(const MpscRing&) = delete;

  // Only while nobody pushes or drains (the port is closed).
  void reset() noexcept {
    for (std::size_t i = 0; i < Capacity; ++i)
      cells_[i].sequence.store(i, std::memory_order_relaxed);
    push_position_.store(0, std::memory_order_relaxed);
    pop_position_ = 0;
  }

  // Any thread. False when the ring is full; the value is then dropped.
  bool try_push(const T& value) noexcept {
    std::size_t position = push_position_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[position & kMask];
      const std::size_t sequence =
          cell.sequence.load(std::memory_order_acquire);
      const auto lead = static_cast<std::intptr_t>(sequence) -
                        static_cast<std::intptr_t>(position);
      if (lead == 0) {
        if (push_position_.compare_exchange_weak(position, position + 1,
                                                 std::memory_order_relaxed))
          break;
      } else if (lead < 0) {
        return false;
      } else {
        position = push_position_.load(std::memory_order_relaxed);
      }
    }
    Cell& cell = cells_[position & kMask];
    cell.value = value;
    cell.sequence.store(position + 1, std::memory_order_release);
    return true;
  }

  // Consumer thread only. The oldest value, or nullptr when none is ready
  // (empty, or its pusher has not finished writing it yet).
  const T* front() const noexcept {
    const Cell& cell = cells_[pop_position_ & kMask];
    if (cell.sequence.load(std::memory_order_acquire) != pop_position_ + 1)
      return nullptr;
    return &cell.value;
  }

  // Consumer thread only, after front() returned a value.
  void pop() noexcept {
    Cell& cell = cells_[pop_position_ & kMask];
    cell.sequence.store(pop_position_ + Capacity, std::memory_order_release);
    ++pop_position_;
  }

 private:
  static constexpr std::size_t kMask = Capacity - 1;
  struct Cell {
    std::atomic<std::size_t> sequence;
    T value;
  };
  std::array<Cell, Capacity> cells_;
  alignas(64) std::atomic<std::size_t> push_position_{0};
  alignas(64) std::size_t pop_position_ = 0;
};

}  // namespace tarvel::system
