// Bounded lock-free rings for handing values between threads, where the
// real-time side may neither allocate nor wait. No call allocates or
// blocks.
//
// Both rings count positions instead of wrapping indexes: the write
// position is how many values ever went in, the read position how many
// came out. The value at position p (the p-th, counted from 1) is kept in
// slot p % Capacity, so the first value after a reset goes into slot 1,
// and the slot of a position is the slot of the last value written or
// read. Positions are 64 bits and never wrap in the life of a program, so
// two positions always compare without ambiguity.
//
// - SpscIndexes: one producer and one consumer, indexes only; the caller
//   keeps the slots (the engine's input queue keeps them in its published
//   block). At most Capacity - 1 values wait.
// - SpscRing: the same with its own slots, for a value type.
// - MpscRing: any number of producers and one consumer, on the same
//   positions and slots. Producers claim a write position with a
//   compare-and-swap. Each slot carries whose turn it is (the write
//   position that may fill it, or that one plus one once filled), so a
//   producer never reads the consumer's position, and a claimed value
//   still being written holds back the later ones. All Capacity slots
//   hold values.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tarvel {

template <std::size_t Capacity>
struct RingPositions {
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0,
                "capacity must be a power of two");

  static constexpr std::size_t slot(std::size_t position) noexcept {
    return position & (Capacity - 1);
  }
};

template <std::size_t Capacity>
class SpscIndexes {
 public:
  // What write_slot() and read_slot() return when the ring is full or empty.
  static constexpr std::size_t kNoSlot = SIZE_MAX;
  static constexpr std::size_t kMostWaiting = Capacity - 1;

  // Only while neither side runs.
  void reset() noexcept {
    read_.store(0, std::memory_order_relaxed);
    write_.store(0, std::memory_order_release);
  }

  // Producer: the slot the next value goes into, or kNoSlot when full.
  std::size_t write_slot() const noexcept {
    const std::size_t write = write_.load(std::memory_order_relaxed);
    if (write - read_.load(std::memory_order_acquire) >= kMostWaiting)
      return kNoSlot;
    return Positions::slot(write + 1);
  }
  // Producer, once the value is stored in write_slot(): hands it over.
  void commit_write() noexcept {
    write_.store(write_.load(std::memory_order_relaxed) + 1,
                 std::memory_order_release);
  }

  // Consumer: the slot of the oldest value, or kNoSlot when empty.
  std::size_t read_slot() const noexcept {
    const std::size_t read = read_.load(std::memory_order_relaxed);
    if (read == write_.load(std::memory_order_acquire)) return kNoSlot;
    return Positions::slot(read + 1);
  }
  // Consumer, once done with the value in read_slot(): frees its slot.
  void commit_read() noexcept {
    read_.store(read_.load(std::memory_order_relaxed) + 1,
                std::memory_order_release);
  }

  // How many values wait: exact on either side's own thread, a figure
  // that may be stale on any other.
  std::size_t waiting() const noexcept {
    // The read position first: it never passes a write position read later.
    const std::size_t read = read_.load(std::memory_order_acquire);
    const std::size_t write = write_.load(std::memory_order_acquire);
    const std::size_t waiting = write - read;
    return waiting < kMostWaiting ? waiting : kMostWaiting;
  }
  // How many more values the producer can put in now.
  std::size_t room() const noexcept { return kMostWaiting - waiting(); }

 private:
  using Positions = RingPositions<Capacity>;
  alignas(64) std::atomic<std::size_t> write_{0};
  alignas(64) std::atomic<std::size_t> read_{0};
};

template <typename T, std::size_t Capacity>
class SpscRing {
 public:
  // Producer. False when full; the value is then dropped.
  bool try_push(const T& value) noexcept {
    const std::size_t slot = indexes_.write_slot();
    if (slot == Indexes::kNoSlot) return false;
    items_[slot] = value;
    indexes_.commit_write();
    return true;
  }

  // Consumer. The oldest value, or nullptr when empty.
  const T* front() const noexcept {
    const std::size_t slot = indexes_.read_slot();
    return slot == Indexes::kNoSlot ? nullptr : &items_[slot];
  }

  // Consumer, after front() returned a value.
  void pop() noexcept { indexes_.commit_read(); }

  // Either side. On the producer's thread, true means the consumer is done
  // with every value pushed: it has popped them all.
  bool empty() const noexcept { return indexes_.waiting() == 0; }

  // Only while neither side runs.
  void reset() noexcept { indexes_.reset(); }

 private:
  using Indexes = SpscIndexes<Capacity>;
  std::array<T, Capacity> items_{};
  Indexes indexes_;
};

template <typename T, std::size_t Capacity>
class MpscRing {
 public:
  MpscRing() noexcept { reset(); }
  MpscRing(const MpscRing&) = delete;
  MpscRing& operator=(const MpscRing&) = delete;

  // Only while nobody pushes or drains.
  void reset() noexcept {
    for (std::size_t position = 0; position < Capacity; ++position)
      cell_of(position).turn.store(position, std::memory_order_relaxed);
    read_ = 0;
    write_.store(0, std::memory_order_release);
  }

  // Any thread. False when the ring is full; the value is then dropped.
  bool try_push(const T& value) noexcept {
    std::size_t write = write_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cell_of(write);
      const std::size_t turn = cell.turn.load(std::memory_order_acquire);
      const auto lead = static_cast<std::ptrdiff_t>(turn - write);
      if (lead == 0) {
        if (write_.compare_exchange_weak(write, write + 1,
                                         std::memory_order_relaxed))
          break;
      } else if (lead < 0) {
        return false;  // the value a lap ago is not taken yet: full
      } else {
        write = write_.load(std::memory_order_relaxed);  // overtaken
      }
    }
    Cell& cell = cell_of(write);
    cell.value = value;
    cell.turn.store(write + 1, std::memory_order_release);
    return true;
  }

  // Consumer only. The oldest value, or nullptr when none is ready (empty,
  // or its producer has not finished writing it yet).
  const T* front() const noexcept {
    const Cell& cell = cell_of(read_);
    if (cell.turn.load(std::memory_order_acquire) != read_ + 1) return nullptr;
    return &cell.value;
  }

  // Consumer only, after front() returned a value.
  void pop() noexcept {
    cell_of(read_).turn.store(read_ + Capacity, std::memory_order_release);
    ++read_;
  }

 private:
  using Positions = RingPositions<Capacity>;
  // turn == the write position that may fill the cell: free for it;
  // turn == that position + 1: filled, for the consumer to take.
  struct Cell {
    std::atomic<std::size_t> turn{0};
    T value{};
  };

  // The value claimed at write position p (the (p + 1)-th value) is kept
  // in the slot of position p + 1, as in the single-producer ring.
  Cell& cell_of(std::size_t write_position) noexcept {
    return cells_[Positions::slot(write_position + 1)];
  }
  const Cell& cell_of(std::size_t write_position) const noexcept {
    return cells_[Positions::slot(write_position + 1)];
  }

  std::array<Cell, Capacity> cells_{};
  alignas(64) std::atomic<std::size_t> write_{0};
  alignas(64) std::size_t read_ = 0;  // consumer only
};

}  // namespace tarvel
