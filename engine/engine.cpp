/*
 * Carries the timer and port callbacks into the engine's parts. on_midi_in queues channel
 * messages, and on_timer runs the clock steps that take them; clock messages from either port go
 * to handle_sync_message. The nested Callbacks object passes the host's calls on to the engine.
 * The busy flags and the tick guard are tried here and not waited for, so a callback that finds
 * one held gives up its work.
 */
#include "engine/engine.h"

#include <ctime>

#include "engine/external_sync.h"
#include "engine/note_release.h"
#include "engine/tick_scheduler.h"
#include "engine/window_messages.h"
#include "platform/midi_protocol.h"

namespace tarvel {

Engine::Engine(EngineHost& host) noexcept
    : parts_(data_, objects_, host, static_cast<uint32_t>(std::time(nullptr))),
      objects_{ArpObject(0), ArpObject(1), ArpObject(2), ArpObject(3)} {
  static_assert(kObjectCount == 4, "one channel per object above");
}

void Engine::on_timer() noexcept {
  // Returning loses nothing: next_due_ms has not moved, so the next call
  // performs the steps this one skipped.
  if (parts_.input_busy.is_held()) return;
  if (!parts_.timer_busy.try_acquire()) return;
  if (parts_.tick_guard.try_acquire()) {
    apply_handed_over_sync(parts_);
    follow_outside_timeline(parts_);
    // Compared again after the steps: an unchanged count means that they freed no room in the
    // queue.
    const uint32_t taken_before = parts_.queue.taken();
    run_clock_steps(parts_);
    if (parts_.light_hold.update(objects_, parts_.host->now_us()))
      parts_.host->post_to_window(data_.hwnd, kWmLightsChanged);
    parts_.tick_guard.release();
    // Input that the port kept back for want of room may come now.
    if (parts_.queue.taken() != taken_before) parts_.host->input_room_freed();
  }
  // Held until after input_room_freed, so no second on_timer call gets in although the tick guard
  // is already free.
  parts_.timer_busy.release();
}

void Engine::switch_off_sounding_notes() noexcept {
  // The qualifier is needed because the member of the same name hides the free function.
  tarvel::switch_off_sounding_notes(parts_);
}

void Engine::on_midi_in(uint32_t msg, uintptr_t param1) noexcept {
  if (!parts_.input_busy.try_acquire()) return;  // the message is lost
  if (msg == kMimData) {
    const auto message = static_cast<uint32_t>(param1);
    if (!ShortMessage(message).is_system_message()) {
      parts_.queue.push(message);
    }
    if (data_.sync_is_input) handle_sync_message(parts_, message);
  }
  parts_.input_busy.release();
}

void Engine::on_sync_in(uint32_t msg, uintptr_t param1) noexcept {
  // on_midi_in already handles the clock in this case, and a second pass would count it twice.
  if (data_.sync_is_input) return;
  if (msg != kMimData) return;
  handle_sync_message(parts_, static_cast<uint32_t>(param1));
}

void Engine::Callbacks::on_midi_in(uint32_t msg, uintptr_t param1) noexcept {
  engine_.on_midi_in(msg, param1);
}

void Engine::Callbacks::on_sync_in(uint32_t msg, uintptr_t param1) noexcept {
  engine_.on_sync_in(msg, param1);
}

uint32_t Engine::Callbacks::input_room() const noexcept {
  return engine_.input_room();
}

void Engine::Callbacks::on_timer() noexcept {
  engine_.on_timer();
}

}  // namespace tarvel
