// What an input port keeps back while the engine's input queue has no
// room: the messages in arrival order, each with its time stamp, until the
// queue drains. A burst (a panic of thousands of note-offs in one cycle) is
// then delivered whole instead of being cut at the queue's size.
//
// Only the port's input thread touches a hold, so it needs no atomics.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvel::system {

class InputHold {
 public:
  // Larger than the most events one JACK cycle carries on a port.
  static constexpr std::size_t kCapacity = 4096;

  struct Held {
    uint32_t message = 0;
    uint32_t stamp = 0;  // the callback's time stamp, taken on arrival
  };

  bool empty() const noexcept { return count_ == 0; }
  std::size_t size() const noexcept { return count_; }
  const Held& front() const noexcept { return items_[head_]; }
  void pop_front() noexcept;
  void clear() noexcept { head_ = count_ = 0; }

  // Keeps the message at the end. A full hold makes room for a note-off
  // by dropping the newest held note-on, else the newest held message
  // that is no note-off; any other message, or a note-off when the hold
  // holds nothing but note-offs, is itself dropped. So a note-off is never
  // lost while a note-on that it would end could still pass. Returns
  // false when a message was dropped.
  bool push(Held held) noexcept;

 private:
  std::size_t at(std::size_t i) const noexcept {
    return (head_ + i) % kCapacity;
  }
  // Index (from the front) of the newest held message that `pick` takes,
  // or kCapacity.
  template <typename Pick>
  std::size_t newest(Pick pick) const noexcept;
  void remove(std::size_t i) noexcept;

  std::array<Held, kCapacity> items_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace tarvel::system
