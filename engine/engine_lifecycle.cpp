// Starting and stopping the engine: clock start state, queue storage, device
// lists, ports, the setup request to the window, and the periodic timer; and
// the reverse, in an order that leaves no callback running on freed storage.
#include "engine/device_lists.h"
#include "engine/device_ports.h"
#include "engine/exports.h"
#include "engine/midi_in_queue.h"
#include "engine/records.h"
#include "engine/sync_mailbox.h"
#include "engine/tempo.h"
#include "engine/tick_scheduler.h"
#include "engine/window_messages.h"
#include "platform/platform.h"

namespace tarvel {
namespace {

// Results of init_func_in_dll (exports.h), which callers test: the first
// failure ends the start and is returned.
inline constexpr int32_t kStartOk = 0;
inline constexpr int32_t kOutListFailed = 4;    // output list not allocated
inline constexpr int32_t kInListFailed = 6;     // input list not allocated
inline constexpr int32_t kTimerCapsFailed = 7;  // timer capabilities unread
inline constexpr int32_t kTimerFailed = 8;      // periodic timer not started

// Whether init_func_in_dll got as far as time_begin_period, so that cleanup
// must end that period; a start that failed earlier began none. Window
// thread only.
bool period_begun = false;

// A port that does not open, and no device chosen for the output or the
// input, set device_error; no sync port is no error.
void open_output(DllData& data) noexcept {
  if (data.out_device < 1 || !open_output_port(data, data.out_device))
    data.device_error = 1;
}

void open_inputs(DllData& data) noexcept {
  if (data.in_device < 1 ||
      !open_input_port(data, data.midi_in, data.in_device, &MidiInCallback))
    data.device_error = 1;

  if (data.sync_device < 1) return;
  if (data.sync_device == data.in_device) {
    data.sync_is_input = 1;
    return;
  }
  if (!open_input_port(data, data.midi_sync_in, data.sync_device,
                       &MidiInSyncFunc))
    data.device_error = 1;
}

}  // namespace
}  // namespace tarvel

extern "C" int32_t init_func_in_dll() {
  using namespace tarvel;
  DllData& data = dll_data_record();

  data.stopped = 1;
  data.tick = 0;
  data.tick_increment = tick_increment_for(data.tempo_x100);
  reset_clock_timing();
  sync_mailbox().clear();
  queue_init();
  // The input port keeps back what the queue cannot take yet, instead of
  // losing it, and hands it over as the timer drains the queue.
  platform::midi_in_set_room_query(&MidiInCallback, &queue_room);

  if (!build_out_list(data)) return kOutListFailed;
  open_output(data);
  if (!build_in_list(data)) return kInListFailed;
  open_inputs(data);
  if (data.device_error == 1) {
    platform::post_window_message(data.hwnd, kWmArpSetupNeeded, 0, 0);
  }

  if (platform::time_get_dev_caps(&data.timer_caps) != kMmNoError) {
    return kTimerCapsFailed;
  }
  data.timer_period = data.timer_caps.period_min;
  if (data.timer_period > data.timer_caps.period_max) {
    data.timer_period = data.timer_caps.period_max;
  }
  platform::time_begin_period(data.timer_period);
  period_begun = true;

  data.next_due_ms = platform::time_get_time();
  start_engine_timer(data);
  return data.timer_id == 0 ? kTimerFailed : kStartOk;
}

extern "C" void cleanup_func_in_dll() {
  using namespace tarvel;
  DllData& data = dll_data_record();

  if (data.timer_id != 0) {
    platform::time_kill_event(data.timer_id);
    data.timer_id = 0;
  }
  if (period_begun) {
    platform::time_end_period(data.timer_period);
    period_begun = false;
  }
  close_input_port(data.midi_in, InputClose::StopFirst);
  close_input_port(data.midi_sync_in, InputClose::StopFirst);
  // Not reset: the window has flushed the sounding notes already.
  close_output_port(data);
  free_device_lists(data);
  // Last: the timer and the input callbacks used the queue until now.
  queue_free();
}

extern "C" int32_t refresh_device_lists_in_dll() {
  using namespace tarvel;
  DllData& data = dll_data_record();
  free_device_lists(data);
  const bool out_built = build_out_list(data);
  const bool in_built = build_in_list(data);
  return out_built && in_built ? 1 : 0;
}

extern "C" void MidiOutCallback(void*, uint32_t, uintptr_t, uintptr_t,
                                uintptr_t) {}
