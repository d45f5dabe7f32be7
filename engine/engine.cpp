#include "engine/engine.h"

#include <ctime>

#include "engine/external_sync.h"
#include "engine/tick_scheduler.h"
#include "engine/window_messages.h"
#include "platform/midi_protocol.h"

namespace tarvel {

Engine::Engine(EngineHost& host) noexcept
    : host_(host),
      objects_{ArpObject(0), ArpObject(1), ArpObject(2), ArpObject(3)},
      random_(static_cast<uint32_t>(std::time(nullptr))) {
  static_assert(kObjectCount == 4, "one channel per object above");
}

void Engine::on_timer() noexcept {
  // Returning loses nothing: next_due_ms has not moved, so the next call
  // performs the steps this one skipped.
  if (input_busy_.is_held()) return;
  if (!timer_busy_.try_acquire()) return;
  if (tick_guard_.try_acquire()) {
    apply_handed_over_sync(*this);
    follow_outside_timeline(*this);
    const uint32_t taken_before = queue_.taken();
    run_clock_steps(*this);
    if (light_hold_.update(objects_, host_.now_us()))
      host_.post_to_window(data_.hwnd, kWmLightsChanged);
    tick_guard_.release();
    // Input that the port kept back for want of room may come now.
    if (queue_.taken() != taken_before) host_.input_room_freed();
  }
  timer_busy_.release();
}

void Engine::on_midi_in(uint32_t msg, uintptr_t param1) noexcept {
  if (!input_busy_.try_acquire()) return;  // the message is lost
  if (msg == kMimData) {
    const auto message = static_cast<uint32_t>(param1);
    if (!ShortMessage(message).is_system_message()) {
      queue_.push(message);
    }
    if (data_.sync_is_input) handle_sync_message(*this, message);
  }
  input_busy_.release();
}

void Engine::on_sync_in(uint32_t msg, uintptr_t param1) noexcept {
  if (data_.sync_is_input) return;
  if (msg != kMimData) return;
  handle_sync_message(*this, static_cast<uint32_t>(param1));
}

}  // namespace tarvel
