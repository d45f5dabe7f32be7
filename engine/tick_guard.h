// The three flags by which an engine keeps its threads apart without a lock
// (each Engine has its own three).
//
//  - input_busy: held while Engine::on_midi_in runs; Engine::on_timer does
//    not start while it is held.
//  - timer_busy: held while Engine::on_timer runs; keeps it from running
//    twice.
//  - the tick guard: owner of the tick and note state. on_timer takes
//    it with try_acquire around its clock steps (and returns, to catch up at
//    its next call, when it cannot); the window thread's flush takes it
//    with acquire, which yields until a running tick ends (a tick lasts
//    microseconds). A sync input thread only tries it: when it is taken,
//    an external Start, Continue, Stop or Song Position goes to the timer
//    thread instead (sync_mailbox.h), since a real-time thread yielding to
//    a lower-priority holder could keep that holder off the processor.
//    Whoever holds it may change the held-note lists and the tick
//    position.
//
// Each is an atomic test-and-set, so two threads can never both take one.
#pragma once

#include <atomic>

namespace tarvel {

class BusyFlag {
 public:
  // True when the caller now holds the flag.
  bool try_acquire() noexcept {
    return !flag_.test_and_set(std::memory_order_acquire);
  }
  void acquire() noexcept;
  void release() noexcept { flag_.clear(std::memory_order_release); }
  bool is_held() const noexcept {
    return flag_.test(std::memory_order_relaxed);
  }

 private:
  std::atomic_flag flag_;
};

// Holds a tick guard for a scope; waits for it. Not for the timer thread.
class TickGuardLock {
 public:
  explicit TickGuardLock(BusyFlag& guard) noexcept : guard_(guard) {
    guard_.acquire();
  }
  ~TickGuardLock() { guard_.release(); }
  TickGuardLock(const TickGuardLock&) = delete;
  TickGuardLock& operator=(const TickGuardLock&) = delete;

 private:
  BusyFlag& guard_;
};

}  // namespace tarvel
