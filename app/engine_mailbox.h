// Carries the engine's posted messages (started, stopped, setup needed) to
// the window thread. The engine posts from its MIDI input threads, where
// nothing may allocate or wait, so a post only claims a slot of a fixed
// ring; the window thread collects the messages on a short timer.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarvel {

class EngineMailbox {
 public:
  static constexpr std::size_t kCapacity = 64;  // a power of two

  EngineMailbox() noexcept;

  // Safe from any thread, any number at once; lock-free, no allocation.
  // A post into a full mailbox is dropped and reported false.
  bool post(uint32_t msg) noexcept;

  // Window thread only: the oldest message, if any.
  std::optional<uint32_t> take() noexcept;

 private:
  struct Slot {
    std::atomic<std::size_t> sequence;
    uint32_t msg;
  };
  std::array<Slot, kCapacity> slots_;
  std::atomic<std::size_t> write_position_{0};
  std::size_t read_position_ = 0;
};

}  // namespace tarvel
