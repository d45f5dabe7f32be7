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
  last_advance_ = ClockCrossing{};
  timeline_follow_ = TimelineFollow{};
  clock_out_ = ClockOutState{};
  light_hold_.clear();
  sync_mailbox_.clear();
  sync_handed_over_.store(false);
  std::fill(std::begin(queue_storage_), std::end(queue_storage_), 0u);
  queue_.attach(queue_storage_);
  data_.queue_storage = queue_storage_;

  if (!build_out_list(*this)) return StartResult::kOutListFailed;
  open_output();
  if (!build_in_list(*this)) return StartResult::kInListFailed;
  open_inputs();
  if (data_.device_error == 1) {
    host_.post_to_window(data_.hwnd, kWmArpSetupNeeded);
  }

  if (host_.timer_caps(&data_.timer_caps) != kMmNoError) {
    return StartResult::kTimerCapsFailed;
  }
  data_.timer_period = data_.timer_caps.period_min;
  if (data_.timer_period > data_.timer_caps.period_max) {
    data_.timer_period = data_.timer_caps.period_max;
  }
  host_.begin_timer_period(data_.timer_period);
  period_begun_ = true;

  data_.next_due_ms = host_.now_ms();
  start_timer();
  return data_.timer_id == 0 ? StartResult::kTimerFailed : StartResult::kOk;
}

void Engine::clean_up() noexcept {
  if (data_.timer_id != 0) {
    host_.stop_timer(data_.timer_id);
    data_.timer_id = 0;
  }
  if (period_begun_) {
    host_.end_timer_period(data_.timer_period);
    period_begun_ = false;
  }
  close_input_port(data_.midi_in, InputClose::kStopFirst);
  close_input_port(data_.midi_sync_in, InputClose::kStopFirst);
  // Not reset: the window has flushed the sounding notes already.
  close_output_port();
  free_device_lists(data_);
  // Last: the timer and the input callbacks used the queue until now.
  queue_.detach();
  data_.queue_storage = nullptr;
}

bool Engine::refresh_device_lists() noexcept {
  free_device_lists(data_);
  const bool out_built = build_out_list(*this);
  const bool in_built = build_in_list(*this);
  return out_built && in_built;
}

}  // namespace tarvel
