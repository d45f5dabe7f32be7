#include "engine/external_sync.h"

#include <array>

#include "engine/engine_parts.h"
#include "engine/midi_output.h"
#include "engine/note_release.h"
#include "engine/rhythm_table.h"
#include "engine/tick_scheduler.h"
#include "engine/window_messages.h"
#include "platform/midi_protocol.h"
#include "platform/time_units.h"

namespace tarvel {
namespace {

inline constexpr int32_t kTicksPerSongPositionUnit =
    kClocksPerSongPositionUnit * kTicksPerClock;
inline constexpr int16_t kNudgeStep = 5;
inline constexpr int32_t kIncrementPerBpm = 27;

// The span over which a clock's tempo is measured, by how many clocks have
// come since Start or Continue. One clock period at B BPM lasts 2500 / B ms.
struct Span {
  int32_t up_to_count;  // this row serves clock counts up to here
  int16_t later_stamp;  // ring positions; -1: assumed span, -2: now
  int16_t earlier_stamp;
  int32_t numerator;
};
inline constexpr int32_t kAssumedFirstSpanMs = 22;
inline constexpr int16_t kAssumed = -1;
inline constexpr int16_t kNow = -2;
inline constexpr int16_t kOldest = -3;
inline constexpr std::array<Span, 5> kSpans = {{
    {1, kAssumed, kAssumed, 2500},
    {2, 1, 0, 2500},
    {4, 2, 0, 5000},
    {8, 4, 0, 10000},
    {INT32_MAX, kNow, kOldest, 20000},
}};

int16_t wrap_ring(int16_t position) noexcept {
  return static_cast<int16_t>(position + 1 >= kStampRingSize ? 0
                                                             : position + 1);
}

int32_t measured_bpm(const SyncState& state, uint32_t now) noexcept {
  const Span* span = &kSpans.back();
  for (const Span& row : kSpans) {
    if (state.clock_count <= row.up_to_count) {
      span = &row;
      break;
    }
  }
  int32_t span_ms = kAssumedFirstSpanMs;
  if (span->later_stamp != kAssumed) {
    const uint32_t later =
        span->later_stamp == kNow ? now : state.clock_stamps[span->later_stamp];
    const uint32_t earlier = span->earlier_stamp == kOldest
                                 ? state.clock_stamps[state.stamp_read]
                                 : state.clock_stamps[span->earlier_stamp];
    span_ms = static_cast<int16_t>(static_cast<uint16_t>(later - earlier));
    if (span_ms < 1) span_ms = 1;
  }
  return span->numerator / span_ms;
}

void post(EngineParts& parts, uint32_t message) noexcept {
  parts.host->post_to_window(parts.data.hwnd, message);
}

void pedals_off(EngineParts& parts) noexcept {
  const DllData& data = parts.data;
  if (!data.midi_thru || !data.sustain_pedal) return;
  const ArpObject* objects = parts.objects;
  for (int k = 0; k < kObjectCount; ++k) {
    const int32_t channel = objects[k].channel;
    if (channel == kInactiveChannel) continue;
    send_short(parts, kControlChange + channel, kSustainController, 0);
  }
}

void timing_clock(EngineParts& parts, int64_t arrival_us) noexcept {
  DllData& data = parts.data;
  SyncState& state = parts.sync_state;
  state.clock_count += 1;
  // now_ms() is the low 32 bits of now_us() / 1000: the clock's arrival in
  // both units.
  const auto now = static_cast<uint32_t>(arrival_us / kUsPerMs);
  state.clock_stamps[state.stamp_write] = now;
  if (state.clock_count == 1) state.clock_nudge = 0;
  const int32_t measured = measured_bpm(state, now);
  state.stamp_write = wrap_ring(state.stamp_write);
  state.stamp_read = wrap_ring(state.stamp_read);
  if (!state.clock_running) return;

  // Read before this clock's own grant: a positive balance means the
  // scheduler has ticks left over, so it runs slow.
  state.clock_nudge = static_cast<int16_t>(
      state.clock_nudge +
      (data.clock_balance.load() > 0 ? kNudgeStep : -kNudgeStep));
  int16_t adjusted = static_cast<int16_t>(measured + state.clock_nudge);
  if (adjusted < 1) adjusted = 1;
  data.tick_increment = adjusted * kIncrementPerBpm;

  if (state.clock_waiting == 1) {
    data.stopped = 0;
    state.clock_waiting = 0;
    pedals_off(parts);
  }
  parts.clock_grants.grant(data, static_cast<int8_t>(kTicksPerClock),
                           arrival_us);
}

void arm(EngineParts& parts) noexcept {
  SyncState& state = parts.sync_state;
  state.clock_running = 1;
  state.clock_waiting = 1;
  parts.clock_grants.restart(parts.data);
  state.clock_count = 0;
  state.stamp_write = 0;
  state.stamp_read = 1;
  post(parts, kWmArpStarted);
}

// Moves the tick position; the tick guard is held. A note still sounding
// would get its note-off only on its exact off tick, which the new position
// may never reach again, so it is switched off first.
void move_position(EngineParts& parts, int32_t tick) noexcept {
  DllData& data = parts.data;
  switch_off_sounding_notes(parts);
  data.tick_accumulator = static_cast<double>(tick) * kUnitsPerTick;
  data.tick = tick;
  data.target_tick = tick;
}

// The tick guard is held: flush and stop as one, so no tick can take and
// play a note between the two.
void stop(EngineParts& parts) noexcept {
  SyncState& state = parts.sync_state;
  state.clock_running = 0;
  state.clock_waiting = 0;
  flush_objects(parts);
  parts.data.stopped = 1;
  post(parts, kWmArpStopped);
}

// Start, Continue, Stop and Song Position change the tick and note state
// that a timer step works on; a clock changes only what the scheduler
// reads whole.
bool needs_tick_guard(uint8_t status) noexcept {
  return status != kTimingClock;
}

// The echo goes with the message, so that what is sent keeps its order
// (a Stop's note-offs before the echo of the clock behind it).
void apply(EngineParts& parts, const SyncMailbox::Entry& entry) noexcept {
  if (parts.data.midi_thru) send_message(parts, entry.message);
  const ShortMessage message(entry.message);
  if (message.status() == kSongPosition) {
    song_position(parts, message.data1(), message.data2());
  } else {
    clock_event(parts, entry.message, entry.arrival_us);
  }
}

void hand_over(EngineParts& parts, const SyncMailbox::Entry& entry) noexcept {
  parts.sync_mailbox.push(entry);
  parts.sync_handed_over.store(true, std::memory_order_release);
}

// Applies the message now when nothing handed over earlier is waiting and
// the tick guard is free; else hands it to the timer thread, never waiting.
void take_sync_message(EngineParts& parts, uint32_t message) noexcept {
  const SyncMailbox::Entry entry{message, parts.host->now_us()};
  if (!parts.sync_mailbox.is_empty()) {
    hand_over(parts, entry);
    return;
  }
  if (!needs_tick_guard(ShortMessage(message).status())) {
    apply(parts, entry);
    return;
  }
  if (!parts.tick_guard.try_acquire()) {
    hand_over(parts, entry);
    return;
  }
  apply(parts, entry);
  parts.tick_guard.release();
}

}  // namespace

void song_position(EngineParts& parts, uint8_t data1, uint8_t data2) noexcept {
  if (!parts.data.external_sync) return;
  move_position(parts,
                (data2 * (kDataMax + 1) + data1) * kTicksPerSongPositionUnit);
}

void clock_event(EngineParts& parts, uint32_t message,
                 int64_t arrival_us) noexcept {
  if (!parts.data.external_sync) return;
  switch (ShortMessage(message).status()) {
    case kTimingClock: timing_clock(parts, arrival_us); break;
    case kStart:
      move_position(parts, 0);
      arm(parts);
      break;
    case kContinue: arm(parts); break;
    case kStop: stop(parts); break;
    default: break;
  }
}

void handle_sync_message(EngineParts& parts, uint32_t message) noexcept {
  const uint8_t status = ShortMessage(message).status();
  const bool clock = status == kTimingClock || status == kStart ||
                     status == kContinue || status == kStop;
  if (status != kSongPosition && !clock) return;
  take_sync_message(parts, message);
}

void apply_handed_over_sync(EngineParts& parts) noexcept {
  // Lowered before the mailbox is read: an entry pushed after the read
  // raises it again for the next call.
  std::atomic<bool>& handed_over = parts.sync_handed_over;
  if (!handed_over.load(std::memory_order_acquire)) return;
  handed_over.store(false, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  SyncMailbox& mailbox = parts.sync_mailbox;
  while (const SyncMailbox::Entry* entry = mailbox.front()) {
    apply(parts, *entry);
    mailbox.pop();
  }
}

}  // namespace tarvel
