// Watches the guest's virtual CPUs for the times the host holds them up (a
// busy or emulating host runs other work on the CPU that carries one):
// a thread on each CPU sleeps a millisecond at a time, and a wake-up that
// comes much later marks the time between as held up. The guest tests let
// off what such a hold-up does to a step, and only that.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvel::test {

struct HeldUp {
  int cpu = 0;
  int64_t from_us = 0;  // CLOCK_MONOTONIC
  int64_t to_us = 0;
};

class HoldUpWatch {
 public:
  // A wake-up this much later than asked for is a hold-up; below it is the
  // guest's own scheduling.
  static constexpr int64_t kHeldUpUs = 2000;

  HoldUpWatch();  // watches from now on
  ~HoldUpWatch();
  HoldUpWatch(const HoldUpWatch&) = delete;
  HoldUpWatch& operator=(const HoldUpWatch&) = delete;

  // How long some CPU was held up within [from_us, to_us]. Hold-ups of
  // two CPUs at once count once (they delay a thread no longer), one after
  // the other both count: what a message passes on its way (the engine's
  // timer thread, its output thread, the sequencer's timer, the recorder)
  // runs on either CPU.
  int64_t held_up_within(int64_t from_us, int64_t to_us) const;
  // Every hold-up so far.
  std::vector<HeldUp> hold_ups() const;
  int64_t longest_us() const;

 private:
  void watch(int cpu);

  std::atomic<bool> running_{true};
  mutable std::mutex mutex_;
  std::vector<HeldUp> hold_ups_;
  std::vector<std::thread> threads_;
};

}  // namespace tarvel::test
