/*
 * Applies a MIDI setup choice to the records in DllData. Each reopen function closes the role's
 * old port before opening the new one, and a failed open leads to a warning and a stored index of
 * 0, so the records do not name a port that failed to open. List indexes become device ids on the
 * way to the platform calls. Sync has to follow input, because it compares its index with the one
 * the input ended up with.
 */
#include "app/midi_setup.h"

#include <algorithm>
#include <cctype>

#include "app/engine_exports.h"
#include "engine/records.h"
#include "platform/platform.h"

namespace tarvel {
namespace {

// Output: the send path of the timer thread must never meet a handle that
// is being closed, so the field goes null before the port is closed.
void close_output(DllData& data) {
  // The exchange takes the old handle and leaves null in one step, so closing a second time finds
  // null and does nothing.
  const MidiOutHandle port = data.midi_out.exchange(nullptr);
  if (port) platform::midi_out_close(port);
}

// Input: reset first, so no callback of the port runs once it is closed.
void close_input(SharedField<MidiInHandle>& field) {
  const MidiInHandle port = field.exchange(nullptr);
  if (!port) return;
  platform::midi_in_reset(port);
  platform::midi_in_close(port);
}

bool open_output(DllData& data, int index) {
  MidiOutHandle port = nullptr;
  if (platform::midi_out_open(
          &port, device_id_for_index(index, data.out_has_mapper),
          MidiOutCallback, 0, kCallbackFunction) != kMmNoError)
    return false;
  // Stored once the open has succeeded; after a failed open the field keeps the null that
  // close_output left.
  data.midi_out = port;
  return true;
}

bool open_input(DllData& data, SharedField<MidiInHandle>& field, int index,
                MidiCallback callback) {
  MidiInHandle port = nullptr;
  if (platform::midi_in_open(&port,
                             device_id_for_index(index, data.in_has_mapper),
                             callback, 0, kCallbackFunction) != kMmNoError)
    return false;
  // The field is set before the port starts, so the handle is already in place when input begins
  // to arrive.
  field = port;
  platform::midi_in_start(port);
  return true;
}

// A text without a number reads as 0 and leaves the timer alone, as does the interval already in
// use.
void restart_timer_if_changed(DllData& data, std::string_view text) {
  const int value = read_interval_text(text);
  if (value == 0 || value == data.timer_interval_ms) return;
  data.timer_interval_ms =
      std::clamp(value, kMinTimerIntervalMs, kMaxTimerIntervalMs);
  // The old timer is killed while its id is still known; the next assignment overwrites the id,
  // and the timer would keep firing beside the new one.
  if (data.timer_id != 0) platform::time_kill_event(data.timer_id);
  // A refused timer leaves timer_id 0; a later OK with another interval
  // tries again.
  data.timer_id = platform::time_set_event(
      static_cast<uint32_t>(data.timer_interval_ms), data.timer_period,
      TimerCallback, 0, kTimePeriodic);
}

}  // namespace

void reopen_output(DllData& data, int index, const SetupWarningSink& warn) {
  close_output(data);
  data.out_device = static_cast<int16_t>(index);
  if (data.out_device != 0 && !open_output(data, data.out_device)) {
    warn(kCantOpenOutput);
    data.out_device = 0;
  }
}

void reopen_input(DllData& data, int index, const SetupWarningSink& warn) {
  data.in_device = static_cast<int16_t>(index);
  close_input(data.midi_in);
  if (data.in_device != 0 &&
      !open_input(data, data.midi_in, data.in_device, MidiInCallback)) {
    warn(kCantOpenInput);
    data.in_device = 0;
  }
}

// The same port as the input carries the sync messages itself: it is not
// opened twice.
void reopen_sync(DllData& data, int index, const SetupWarningSink& warn) {
  data.sync_device = static_cast<int16_t>(index);
  close_input(data.midi_sync_in);
  if (data.sync_device != 0 && data.sync_device != data.in_device &&
      !open_input(data, data.midi_sync_in, data.sync_device, MidiInSyncFunc)) {
    warn(kCantOpenSync);
    data.sync_device = 0;
  }
  // Compared after a failed open has set the index to 0. Input 2 and sync 2 give 1 without a
  // second open; input 2 and sync 0 give 0; both at 0 also give 1.
  data.sync_is_input = data.sync_device == data.in_device ? 1 : 0;
}

// Entry 0 is "No device", and the mapper, when listed, takes entry 1. With has_mapper 1, index 2
// is device 0 and index 1 is -1; with has_mapper 0, index 1 is device 0.
int32_t device_id_for_index(int index, int has_mapper) {
  return static_cast<int16_t>(index - 1 - has_mapper);
}

int selection_for_saved_index(int saved_index, int list_count) {
  return saved_index >= 0 && saved_index < list_count ? saved_index
                                                      : kNoSelection;
}

// The cut to kIntervalTextLength comes first, so leading blanks and a sign use up places that
// digits could take.
int read_interval_text(std::string_view text) {
  text =
      text.substr(0, std::min<std::size_t>(text.size(), kIntervalTextLength));
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
    ++at;
  int sign = 1;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    if (text[at] == '-') sign = -1;
    ++at;
  }
  int value = 0;
  while (at < text.size() &&
         std::isdigit(static_cast<unsigned char>(text[at]))) {
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  return sign * value;
}

void apply_midi_setup(DllData& data, const MidiSetupChoice& choice,
                      const SetupWarningSink& warn) {
  reopen_output(data, choice.out_index, warn);
  reopen_input(data, choice.in_index, warn);
  reopen_sync(data, choice.sync_index, warn);
  restart_timer_if_changed(data, choice.interval_text);
}

}  // namespace tarvel
