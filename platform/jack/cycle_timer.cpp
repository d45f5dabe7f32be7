/*
 * Keeps timers in a fixed table of slots that the window thread fills and clears while another
 * thread runs them. A slot is live while its callback is non-null, so that one atomic publishes a
 * timer and retires it. JACK's cycle and the fallback thread both go through run_due, and
 * kill_event waits for both before it returns to a caller outside a callback.
 */
#include "platform/jack/cycle_timer.h"

#include "platform/real_time_thread_local.h"
#include "platform/system/thread_name.h"
#include "platform/time_units.h"
#include "platform/timing/real_timer.h"

namespace tarvel::system {
namespace {

// A close waits no longer than this for a fallback pass to end.
constexpr int64_t kPassWaitLimitUs = 1000000;

// The thread in a timer's callback, so that a kill from inside the
// callback does not wait for itself.
TARVEL_REAL_TIME_THREAD_LOCAL bool in_callback = false;

}  // namespace

CycleTimer::CycleTimer(JackDriver& jack) : jack_(jack) {
  // Started in the body, once all members exist, because the thread uses the wake signal and the
  // stop flag at once.
  fallback_ = std::thread([this] { run_fallback(); });
  jack_.set_cycle_hook(this);
}

CycleTimer::~CycleTimer() {
  jack_.set_cycle_hook(nullptr);
  // The flag is set before the wake: a thread woken first could find it still false, go back to
  // sleep and leave the join waiting.
  stopping_.store(true);
  wake_.post();
  fallback_.join();
}

MmResult CycleTimer::caps(TimeCaps& caps) {
  caps.period_min = RealTimer::kPeriodMin;
  caps.period_max = RealTimer::kPeriodMax;
  return kMmNoError;
}

// Only checks the range; no period is stored, so end_period has nothing to undo and makes the same
// check.
MmResult CycleTimer::begin_period(uint32_t period_ms) {
  return RealTimer::accepts_period(period_ms) ? kMmNoError : kMmError;
}

MmResult CycleTimer::end_period(uint32_t period_ms) {
  return begin_period(period_ms);
}

uint32_t CycleTimer::set_event(uint32_t delay_ms, uint32_t,
                               TimerCallbackFn callback, uintptr_t user,
                               uint32_t flags) {
  if (!callback || !RealTimer::accepts_period(delay_ms)) return 0;
  for (std::size_t index = 0; index < kMaxTimers; ++index) {
    Slot& slot = slots_[index];
    if (slot.callback.load() != nullptr) continue;
    if (slots_in_use_.load() <= index) slots_in_use_.store(index + 1);
    const uint32_t id = next_id_++;
    // 0 is the answer for failure, so the counter skips it when it wraps.
    if (next_id_ == 0) next_id_ = 1;
    slot.id.store(id);
    slot.user.store(user);
    slot.periodic.store((flags & kTimePeriodic) != 0);
    slot.first_due_us.store(jack_.now_us() + delay_ms * kUsPerMs);
    interval_ms_.store(delay_ms, std::memory_order_relaxed);
    // Last: a cycle that sees the callback sees the rest.
    slot.callback.store(callback, std::memory_order_seq_cst);
    return id;
  }
  return 0;
}

MmResult CycleTimer::kill_event(uint32_t timer_id) {
  for (Slot& slot : slots_) {
    // A cleared slot keeps its old id, so the id alone does not prove that the timer is live.
    if (slot.id.load() != timer_id || slot.callback.load() == nullptr) continue;
    // Cleared before the waits, so that a pass starting later finds nothing to call and only one
    // already under way has to be waited for.
    slot.callback.store(nullptr, std::memory_order_seq_cst);
    if (!in_callback) {
      jack_.wait_for_cycle();
      fallback_passes_.wait_for_running_pass(kPassWaitLimitUs,
                                             [] { return true; });
    }
    return kMmNoError;
  }
  return kMmError;
}

int64_t CycleTimer::now_us() {
  return jack_.now_us();
}

void CycleTimer::run_due(int64_t now_us) noexcept {
  in_callback = true;
  const std::size_t in_use = slots_in_use_.load(std::memory_order_seq_cst);
  for (std::size_t index = 0; index < in_use; ++index) {
    Slot& slot = slots_[index];
    // Works on a local copy, so a kill between the test and the call cannot leave a null pointer
    // to call.
    TimerCallbackFn callback = slot.callback.load(std::memory_order_seq_cst);
    // The due time is never moved on: with a first call due at 15000, a pass at 12000 skips the
    // timer and each pass from 15000 on calls a periodic one.
    if (!callback || now_us < slot.first_due_us.load()) continue;
    // A one-shot timer is called once: whoever takes it calls it.
    if (!slot.periodic.load() &&
        !slot.callback.compare_exchange_strong(callback, nullptr))
      continue;
    callback(slot.id.load(), 0, slot.user.load(), 0, 0);
  }
  in_callback = false;
}

void CycleTimer::on_cycle() noexcept {
  run_due(jack_.now_us());
}

void CycleTimer::on_server_gone() noexcept {
  wake_.post();
}

void CycleTimer::run_fallback() {
  name_current_thread("tarvel-fallback");
  make_current_thread_realtime(kTimerPriority);
  while (!stopping_.load()) {
    if (jack_.alive()) {
      // Sleeps without a time limit until a post; the loop then looks again at both the stop flag
      // and the server.
      wake_.wait_until(-1);
      continue;
    }
    // Marks the pass as running, which is what kill_event waits on.
    fallback_passes_.begin();
    run_due(jack_.now_us());
    fallback_passes_.end();
    const uint32_t interval = interval_ms_.load(std::memory_order_relaxed);
    // Counted from the end of the pass: an interval of 6 sleeps 6000 microseconds, and 0, when no
    // timer was ever set, counts as 1 ms so that the loop does not spin.
    wake_.wait_until(monotonic_us() + (interval ? interval : 1) * kUsPerMs);
  }
}

}  // namespace tarvel::system
