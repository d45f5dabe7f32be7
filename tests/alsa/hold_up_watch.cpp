/*
 * Detects delays by oversleeping: one thread for each CPU in the affinity mask naps for kNapUs,
 * and a wake-up that is late enough goes into hold_ups_ as the span from due to actual wake. The
 * queries read that list under mutex_, so they may run while the threads still watch. A span is
 * stored only after its wake-up, so a hold-up still going on does not show yet.
 */
#include "tests/alsa/hold_up_watch.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <utility>

#include "platform/timing/rt_clock.h"

namespace tarvel::test {

namespace {
constexpr int64_t kNapUs = 1000;
}

HoldUpWatch::HoldUpWatch() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // With no readable mask, CPU 0 alone is watched.
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) CPU_SET(0, &cpus);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &cpus))
      threads_.emplace_back([this, cpu] { watch(cpu); });
}

HoldUpWatch::~HoldUpWatch() {
  running_.store(false);
  for (std::thread& thread : threads_) thread.join();
}

void HoldUpWatch::watch(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  while (running_.load()) {
    const int64_t due = system::monotonic_us() + kNapUs;
    system::sleep_until_us(due);
    const int64_t woke = system::monotonic_us();
    // A nap due at 1000 and ending at 2900 is dropped; ending at 3500, it is stored as 1000 to
    // 3500.
    if (woke - due >= kHeldUpUs) {
      std::lock_guard<std::mutex> lock(mutex_);
      hold_ups_.push_back({cpu, due, woke});
    }
  }
}

int64_t HoldUpWatch::held_up_within(int64_t from_us, int64_t to_us) const {
  std::vector<std::pair<int64_t, int64_t>> spans;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const HeldUp& h : hold_ups_) {
      const int64_t from = std::max(h.from_us, from_us);
      const int64_t to = std::min(h.to_us, to_us);
      if (to > from) spans.emplace_back(from, to);
    }
  }
  // The time in which some CPU was held up, each instant counted once.
  std::sort(spans.begin(), spans.end());
  // Sorted by start, the spans need only the furthest end so far: 0-5000 adds 5000, then 3000-8000
  // adds 3000.
  int64_t held = 0, covered_to = from_us;
  for (const auto& [from, to] : spans) {
    const int64_t start = std::max(from, covered_to);
    if (to > start) held += to - start;
    covered_to = std::max(covered_to, to);
  }
  return held;
}

std::vector<HeldUp> HoldUpWatch::hold_ups() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hold_ups_;
}

int64_t HoldUpWatch::longest_us() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t longest = 0;
  for (const HeldUp& h : hold_ups_)
    longest = std::max(longest, h.to_us - h.from_us);
  return longest;
}

}  // namespace tarvel::test
