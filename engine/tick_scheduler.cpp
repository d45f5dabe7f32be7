#include "engine/tick_scheduler.h"

#include <algorithm>

#include "engine/clock_out.h"
#include "engine/engine_parts.h"
#include "engine/input_router.h"
#include "engine/midi_output.h"
#include "engine/note_release.h"
#include "engine/rhythm_table.h"
#include "platform/time_units.h"

namespace tarvel {
namespace {

inline constexpr int32_t kLegatoGapTicks = 2;
// Beyond this a double does not convert to a 64-bit integer.
inline constexpr double kLargestWholeTicks = 9.0e18;

// The moment the accumulator crossed tick t, interpolated within the clock
// step that crossed it and kept inside the 2 ms before the step now running
// (step_us). At a steady tempo tick t falls due at start + t * 4096 /
// increment clock steps, an even grid however late the timer ran.
int64_t tick_due_us(const ClockCrossing& last_advance, int32_t t,
                    int64_t step_us) noexcept {
  // Ticks that no advance crossed (the first after Start, or after a jump)
  // fall due now.
  if (last_advance.increment <= 0) return step_us;
  const double units =
      static_cast<double>(t) * kUnitsPerTick - last_advance.acc_before;
  const double fraction = std::clamp(units / last_advance.increment, 0.0, 1.0);
  const int64_t due =
      last_advance.step_us + static_cast<int64_t>(fraction * kClockStepUs);
  return std::clamp(due, step_us - kClockStepUs, step_us);
}

// Under the external clock a tick falls due when the clock that granted it
// arrived. A tick that the scheduler reaches before its clock (it may run
// one clock step ahead) falls due when that clock is expected, but never
// further ahead than one clock period at the slowest tempo it measures.
inline constexpr int64_t kLongestAheadUs = 100000;
int64_t tick_due(EngineParts& parts, int32_t t, int64_t step_us) noexcept {
  const DllData& data = parts.data;
  int64_t granted_due = 0;
  if (data.external_sync != 0 &&
      parts.clock_grants.next_tick_due(data, granted_due)) {
    return std::min(granted_due, step_us + kLongestAheadUs);
  }
  return tick_due_us(parts.last_advance, t, step_us);
}

int32_t whole_ticks(double accumulator) noexcept {
  const double ticks = accumulator / kUnitsPerTick;
  if (!(ticks > -kLargestWholeTicks && ticks < kLargestWholeTicks)) return 0;
  return static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<int64_t>(ticks)));
}

int32_t next_tick(int32_t t) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(t) + 1u);
}

void drain_to_output(EngineParts& parts) noexcept {
  MidiInQueue& queue = parts.queue;
  while (!queue.is_empty()) {
    const uint32_t message = queue.pop();
    if (parts.data.midi_thru) send_message(parts, message);
  }
}

// One 2 ms clock step, due at step_us.
void clock_step(EngineParts& parts, int64_t step_us,
                ScopedSendTime& send_time) {
  DllData& data = parts.data;
  send_time.set(step_us);
  int16_t stopped = data.stopped;
  if (stopped) {
    drain_to_output(parts);
    stopped = data.stopped;
  }
  clock_out_step(parts, stopped != 0);
  // A timeline with beats says which ticks this step reaches and when each
  // falls due; the accumulator only mirrors it.
  const TimelineFollow& follow = parts.timeline_follow;
  const bool on_timeline = follow.beats_lead();
  if (on_timeline) data.target_tick = timeline_tick_at(follow, step_us);
  if (!stopped) {
    while (data.tick.load() <= data.target_tick.load()) {
      const int32_t t = data.tick;
      send_time.set(on_timeline ? timeline_tick_due_us(follow, t)
                                : tick_due(parts, t, step_us));
      clock_out_tick(parts, t);
      process_tick(parts, t);
      stopped = data.stopped;
      data.clock_balance.fetch_add(-1);
      data.tick = next_tick(t);
      if (stopped) break;
    }
  }

  if (on_timeline) {
    data.tick_accumulator =
        static_cast<double>(timeline_tick_at(follow, step_us + kClockStepUs)) *
        kUnitsPerTick;
    parts.last_advance = ClockCrossing{};
    data.target_tick = whole_ticks(data.tick_accumulator);
    data.next_due_ms = data.next_due_ms + kClockStepMs;
    return;
  }
  const double before = data.tick_accumulator;
  const int32_t increment = data.tick_increment;
  const bool advance =
      !stopped && (data.external_sync == 0 || data.clock_balance.load() > 0);
  if (advance) data.tick_accumulator = before + increment;
  parts.last_advance = ClockCrossing{step_us, before, advance ? increment : 0};

  data.target_tick = whole_ticks(data.tick_accumulator);
  if (static_cast<uint32_t>(data.target_tick.load()) > kTickResetLimit) {
    send_time.set(step_us);
    switch_off_sounding_notes(parts);
    data.target_tick = 0;
    data.tick_accumulator = 0.0;
    data.tick = 0;
  }
  data.next_due_ms = data.next_due_ms + kClockStepMs;
}

// Note-offs of tick t: on every tick.
void end_due_notes(EngineParts& parts, ArpObject& object, int32_t channel,
                   int32_t t) noexcept {
  const int32_t count = object.get_count();
  for (int32_t i = 0; i < count; ++i) {
    if (object.get_off_tick(i) != t) continue;
    send_note_off(parts, channel, object.get_out_note(i));
    object.set_off_tick(i, kNoOffTick);
  }
}

// The object's step on tick t, a multiple of 8.
void step_object(EngineParts& parts, int k, int32_t channel,
                 int32_t t) noexcept {
  ArpObject& object = parts.objects[k];
  const DllData& data = parts.data;
  if (data.quantize && object.wait_for_grid &&
      t % object.quantize_grid() != 0) {
    return;
  }
  object.wait_for_grid = 0;

  // next_step plays the entry at position. Its last note is normally over
  // long before, but a rhythm set changed between the draw and the length
  // can leave it sounding; it is switched off so no note-off is lost.
  const int32_t due_entry = object.get_position();
  const bool still_sounding = object.get_off_tick(due_entry) != kNoOffTick;
  const int32_t sounding_key = object.get_out_note(due_entry);

  const int32_t i = object.next_step(parts.random);
  if (i < 0) return;
  if (still_sounding) send_note_off(parts, channel, sounding_key);
  send_short(parts, kNoteOn + channel, object.get_out_note(i),
             object.get_out_velocity(i));
  object.set_off_tick(
      i, static_cast<int32_t>(static_cast<uint32_t>(t) +
                              static_cast<uint32_t>(object.get_step_length()) -
                              kLegatoGapTicks));
  object.set_played(1);
  parts.light_hold.note(k);
}

}  // namespace

void process_tick(EngineParts& parts, int32_t t) noexcept {
  MidiInQueue& queue = parts.queue;
  while (!queue.is_empty()) route_message(parts, queue.pop());

  ArpObject* objects = parts.objects;
  for (int k = 0; k < kObjectCount; ++k) {
    const int32_t channel = objects[k].channel;
    if (channel == kInactiveChannel || objects[k].is_empty()) continue;
    end_due_notes(parts, objects[k], channel, t);
  }

  if (t % kStepGrid != 0) return;
  for (int k = 0; k < kObjectCount; ++k) {
    const int32_t channel = objects[k].channel;
    if (channel == kInactiveChannel || objects[k].is_empty()) continue;
    step_object(parts, k, channel, t);
  }
}

void run_clock_steps(EngineParts& parts) noexcept {
  DllData& data = parts.data;
  ScopedSendTime send_time(parts);
  for (;;) {
    // now_ms() is the low 32 bits of now_us() / 1000: one reading gives the
    // millisecond time that the clock loop compares and the microsecond base
    // of the due times.
    const int64_t now_us = parts.host->now_us();
    const int64_t now_ms = now_us / kUsPerMs;
    const auto now_ms32 = static_cast<uint32_t>(now_ms);
    const uint32_t due_ms = data.next_due_ms;
    if (!ms_later(now_ms32, due_ms)) return;
    // The 64-bit time of the due step: the 32-bit clock wraps.
    const int64_t due_ms64 = now_ms - static_cast<int64_t>(now_ms32 - due_ms);
    clock_step(parts, due_ms64 * kUsPerMs, send_time);
  }
}

}  // namespace tarvel
