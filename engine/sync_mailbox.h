// External Start, Continue, Stop, Song Position Pointer and the clocks
// behind them that the sync input thread could not apply at once, because
// the tick guard was taken (by a running tick, or by the window thread's
// flush). The input thread runs at real-time priority: waiting there for a
// lower-priority holder of the guard could keep that holder from ever
// running again on one core. So the message goes here, with its arrival
// time, and the timer thread applies it under its own hold of the guard
// before its next clock steps.
//
// One producer (the one input thread that delivers sync messages) and one
// consumer (the timer thread). The consumer hands an entry back only after
// applying it, so an empty mailbox tells the producer that nothing it
// handed over is still being applied: the sync state then is its own again.
#pragma once

#include <cstdint>

#include "platform/lock_free_ring.h"

namespace tarvel {

class SyncMailbox {
 public:
  static constexpr uint32_t kSize = 256;

  struct Entry {
    uint32_t message = 0;
    int64_t arrival_us = 0;  // the host's now_us() on arrival
  };

  // Producer. True when every entry handed over has been applied.
  bool is_empty() const noexcept { return ring_.empty(); }
  // Producer. False when full; the message is then lost.
  bool push(const Entry& entry) noexcept { return ring_.try_push(entry); }

  // Consumer: the oldest entry, or nullptr; pop() once it is applied.
  const Entry* front() const noexcept { return ring_.front(); }
  void pop() noexcept { ring_.pop(); }

  // Window thread, while no callback runs.
  void clear() noexcept { ring_.reset(); }

 private:
  SpscRing<Entry, kSize> ring_;
};

}  // namespace tarvel
