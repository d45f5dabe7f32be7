// Carries the engine's posted messages (started, stopped, setup needed, a
// light changed) to the window thread. The engine posts from its MIDI
// input and timer threads, where nothing may allocate or wait, so a post
// only claims a slot of a fixed ring and bumps an eventfd that never
// blocks (like sem_post); the window thread sleeps on that eventfd and
// collects the messages when it is woken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/lock_free_ring.h"

namespace tarvel {

class EngineMailbox {
 public:
  static constexpr std::size_t kCapacity = 64;

  EngineMailbox() noexcept;
  ~EngineMailbox();
  EngineMailbox(const EngineMailbox&) = delete;
  EngineMailbox& operator=(const EngineMailbox&) = delete;

  // Safe from any thread, any number at once; lock-free, no allocation.
  // A post into a full mailbox is dropped and reported false.
  bool post(uint32_t msg) noexcept;

  // Window thread only: the oldest message, if any.
  std::optional<uint32_t> take() noexcept;

  // Readable after a post; -1 when the system gave no eventfd (the
  // mailbox must then be polled).
  int wake_fd() const noexcept { return wake_fd_; }
  // Window thread, before it takes the messages: the posts so far are
  // answered, a later one wakes it again.
  void clear_wake() noexcept;

 private:
  MpscRing<uint32_t, kCapacity> ring_;
  int wake_fd_ = -1;
};

}  // namespace tarvel
