/*
 * Waits for a flag by retrying try_acquire, yielding the processor between attempts.
 */
#include "engine/tick_guard.h"

#include <thread>

namespace tarvel {

void BusyFlag::acquire() noexcept {
  while (!try_acquire()) std::this_thread::yield();
}

}  // namespace tarvel
