// Starting and stopping an engine: clock start state, queue storage, device
// lists, ports, the setup request to the window, and the periodic timer; and
// the reverse, in an order that leaves no callback running on freed storage.
#include <algorithm>
#include <iterator>

#include "engine/device_lists.h"
#include "engine/engine.h"
#include "engine/tempo.h"
#include "engine/window_messages.h"

namespace tarvel {

// A port that does not open, and no device chosen for the output or the
// input, set device_error; no sync port is no error.
void Engine::open_output() noexcept {
  if (data_.out_device < 1 || !open_output_port(data_.out_device))
    data_.device_error = 1;
}

void Engine::open_inputs() noexcept {
  if (data_.in_device < 1 ||
      !open_input_port(data_.midi_in, data_.in_device, InputRole::kNotes))
    data_.device_error = 1;

  if (data_.sync_device < 1) return;
  if (data_.sync_device == data_.in_device) {
    data_.sync_is_input = 1;
    return;
  }
  if (!open_input_port(data_.midi_sync_in, data_.sync_device, InputRole::kSync))
    data_.device_error = 1;
}

StartResult Engine::start() noexcept {
  data_.stopped = 1;
  data_.tick = 0;
  data_.tick_increment = tick_increment_for(data_.tempo_x100);
  parts_.last_advance = ClockCrossing{};
  parts_.timeline_follow = TimelineFollow{};
  parts_.clock_out = ClockOutState{};
  parts_.light_hold.clear();
  parts_.sync_mailbox.clear();
  parts_.sync_handed_over.store(false);
  std::fill(std::begin(parts_.queue_storage), std::end(parts_.queue_storage),
            0u);
  parts_.queue.attach(parts_.queue_storage);
  data_.queue_storage = parts_.queue_storage;

  if (!build_out_list(parts_)) return StartResult::kOutListFailed;
  open_output();
  if (!build_in_list(parts_)) return StartResult::kInListFailed;
  open_inputs();
  if (data_.device_error == 1) {
    parts_.host->post_to_window(data_.hwnd, kWmArpSetupNeeded);
  }

  if (parts_.host->timer_caps(&data_.timer_caps) != kMmNoError) {
    return StartResult::kTimerCapsFailed;
  }
  data_.timer_period = data_.timer_caps.period_min;
  if (data_.timer_period > data_.timer_caps.period_max) {
    data_.timer_period = data_.timer_caps.period_max;
  }
  parts_.host->begin_timer_period(data_.timer_period);
  period_begun_ = true;

  data_.next_due_ms = parts_.host->now_ms();
  start_timer();
  return data_.timer_id == 0 ? StartResult::kTimerFailed : StartResult::kOk;
}

void Engine::clean_up() noexcept {
  if (data_.timer_id != 0) {
    parts_.host->stop_timer(data_.timer_id);
    data_.timer_id = 0;
  }
  if (period_begun_) {
    parts_.host->end_timer_period(data_.timer_period);
    period_begun_ = false;
  }
  close_input_port(data_.midi_in, InputClose::kStopFirst);
  close_input_port(data_.midi_sync_in, InputClose::kStopFirst);
  // Not reset: the window has flushed the sounding notes already.
  close_output_port();
  free_device_lists(data_);
  // Last: the timer and the input callbacks used the queue until now.
  parts_.queue.detach();
  data_.queue_storage = nullptr;
}

bool Engine::refresh_device_lists() noexcept {
  free_device_lists(data_);
  const bool out_built = build_out_list(parts_);
  const bool in_built = build_in_list(parts_);
  return out_built && in_built;
}

}  // namespace tarvel
