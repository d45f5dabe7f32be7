// Counts the passes of a thread over data that another thread takes away:
// odd while a pass runs. The taker first unpublishes the data, then waits
// for the pass that was running to end; a pass that begins later cannot
// see the data. Waiting for the count to change, rather than for the
// thread to be idle, ends even when the thread goes straight on with its
// next pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/timing/rt_clock.h"

namespace tarvel::system {

class PassCounter {
 public:
  // The passing thread, around each pass; never blocks.
  void begin() noexcept { passes_.fetch_add(1, std::memory_order_seq_cst); }
  void end() noexcept { passes_.fetch_add(1, std::memory_order_seq_cst); }

  // Any other thread, after unpublishing with a sequentially consistent
  // store: returns once the pass that was running has ended, once live()
  // says the passing thread has stopped, or after limit_us.
  template <typename Live>
  void wait_for_running_pass(int64_t limit_us, Live live) const noexcept {
    const uint64_t seen = passes_.load(std::memory_order_seq_cst);
    if ((seen & 1) == 0) return;
    const int64_t limit = monotonic_us() + limit_us;
    while (passes_.load(std::memory_order_seq_cst) == seen && live() &&
           monotonic_us() < limit)
      std::this_thread::yield();
  }

 private:
  std::atomic<uint64_t> passes_{0};
};

}  // namespace tarvel::system
