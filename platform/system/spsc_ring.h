// A single-writer, single-reader ring of fixed capacity, managing only its
// two indexes; one slot stays free so that full and empty differ.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace tarvel::system {

template <typename T, std::size_t Capacity>
class SpscRing {
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0,
                "capacity must be a power of two");

 public:
  // Writer thread. False when full; the value is then dropped.
  bool try_push(const T& value) noexcept {
    const std::size_t write = write_.load(std::memory_order_relaxed);
    const std::size_t next = (write + 1) & kMask;
    if (next == read_.load(std::memory_order_acquire)) return false;
    items_[write] = value;
    write_.store(next, std::memory_order_release);
    return true;
  }

  // Reader thread. The oldest value, or nullptr when empty.
  const T* front() const noexcept {
    const std::size_t read = read_.load(std::memory_order_relaxed);
    if (read == write_.load(std::memory_order_acquire)) return nullptr;
    return &items_[read];
  }

  // Reader thread, after front() returned a value.
  void pop() noexcept {
    const std::size_t read = read_.load(std::memory_order_relaxed);
    read_.store((read + 1) & kMask, std::memory_order_release);
  }

 private:
  static constexpr std::size_t kMask = Capacity - 1;
  std::array<T, Capacity> items_{};
  alignas(64) std::atomic<std::size_t> write_{0};
  alignas(64) std::atomic<std::size_t> read_{0};
};

}  // namespace tarvel::system
