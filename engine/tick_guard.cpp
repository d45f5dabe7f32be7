#include "engine/tick_guard.h"

#include <thread>

namespace tarvel {
namespace {

BusyFlag input_flag;
BusyFlag timer_flag;
BusyFlag guard_flag;

}  // namespace

void BusyFlag::acquire() noexcept {
  while (!try_acquire()) std::this_thread::yield();
}

BusyFlag& input_busy() noexcept {
  return input_flag;
}
BusyFlag& timer_busy() noexcept {
  return timer_flag;
}
BusyFlag& tick_guard() noexcept {
  return guard_flag;
}

}  // namespace tarvel
