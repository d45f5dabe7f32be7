// A record field that two threads use. It has the width and alignment of the
// plain field, so the records keep their layout, and every access is one
// whole atomic load or store.
#pragma once

#include <atomic>
#include <type_traits>

namespace tarvel {

template <class T>
class SharedField {
 public:
  static_assert(std::atomic<T>::is_always_lock_free);
  static_assert(sizeof(std::atomic<T>) == sizeof(T));
  static_assert(alignof(std::atomic<T>) == alignof(T));

  constexpr SharedField() noexcept : value_{} {}
  constexpr SharedField(T value) noexcept : value_{value} {}
  SharedField(const SharedField&) = delete;

  // Settings are published one field at a time and each takes effect at its
  // next use, so no ordering beyond the value itself is needed.
  operator T() const noexcept { return value_.load(std::memory_order_relaxed); }
  T load() const noexcept { return value_.load(std::memory_order_relaxed); }
  SharedField& operator=(T value) noexcept {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }
  SharedField& operator=(const SharedField& other) noexcept {
    return *this = other.load();
  }
  void store(T value) noexcept {
    value_.store(value, std::memory_order_relaxed);
  }

  // Changes that two threads make to one field (clock_balance) must not
  // lose each other's update.
  T fetch_add(T delta) noexcept requires std::is_integral_v<T> {
    return value_.fetch_add(delta, std::memory_order_relaxed);
  }
  T exchange(T value) noexcept {
    return value_.exchange(value, std::memory_order_acq_rel);
  }

  std::atomic<T>& atomic() noexcept { return value_; }

 private:
  std::atomic<T> value_;
};

}  // namespace tarvel
