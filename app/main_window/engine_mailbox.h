// Carries the engine's posted messages (started, stopped, setup needed) to
// the window thread. The engine posts from its MIDI input threads, where
// nothing may allocate or wait, so a post only claims a slot of a fixed
// ring; the window thread collects the messages on a short timer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/lock_free_ring.h"

namespace tarvel {

class EngineMailbox {
 public:
  static constexpr std::size_t kCapacity = 64;

  // Safe from any thread, any number at once; lock-free, no allocation.
  // A post into a full mailbox is dropped and reported false.
  bool post(uint32_t msg) noexcept { return ring_.try_push(msg); }

  // Window thread only: the oldest message, if any.
  std::optional<uint32_t> take() noexcept;

 private:
  MpscRing<uint32_t, kCapacity> ring_;
};

}  // namespace tarvel
