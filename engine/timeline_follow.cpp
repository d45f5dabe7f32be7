#include "engine/timeline_follow.h"

#include <algorithm>
#include <cmath>

#include "engine/clock_out.h"
#include "engine/engine_parts.h"
#include "engine/note_release.h"
#include "engine/rhythm_table.h"
#include "engine/setting_ranges.h"
#include "engine/sync_exports.h"
#include "engine/tick_scheduler.h"
#include "engine/window_messages.h"
#include "platform/engine_timing.h"

namespace tarvel {
namespace {

// Ticks of position that a timeline may run away from the engine's count
// between two timer calls before it is taken as a jump the source did not
// report (a master that moves its beats without moving its frames).
constexpr double kUnreportedJumpTicks = 24.0;
// A position this close below a whole tick is that tick (a beat computed
// from frames by a master rarely lands exactly).
constexpr double kTickRounding = 1e-6;
// The engine's clock steps run on a 2 ms grid: the tempo increment is the
// advance of one step in 1/4096 tick.
constexpr double kStepsPerMinute = kUsPerMinute / kClockStepUs;

void post(EngineParts& parts, uint32_t message) noexcept {
  parts.host->post_to_window(parts.data.hwnd, message);
}

double ticks_of(double quarter) noexcept {
  return quarter * kTicksPerQuarter;
}

int32_t first_tick_at(double ticks) noexcept {
  return static_cast<int32_t>(std::max(0.0, std::ceil(ticks - kTickRounding)));
}

// The engine's own tempo in quarters a minute: what its increment really
// makes of the window's tempo.
double own_quarters_per_minute(const DllData& data) noexcept {
  return data.tick_increment * kStepsPerMinute / kUnitsPerTick /
         kTicksPerQuarter;
}

// The time of the clock step about to run, in microseconds.
int64_t next_step_us(EngineParts& parts) noexcept {
  const int64_t now_ms = parts.host->now_us() / kUsPerMs;
  const auto now_ms32 = static_cast<uint32_t>(now_ms);
  return (now_ms - static_cast<int64_t>(now_ms32 - parts.data.next_due_ms)) *
         kUsPerMs;
}

// The engine's own clock placed where a timeline without beats stands: its
// ticks from then on fall as if it had been running there at its own tempo.
void place_own_clock(EngineParts& parts, const TimelinePoint& point) noexcept {
  DllData& data = parts.data;
  const int32_t increment = data.tick_increment;
  const double ticks_per_us =
      own_quarters_per_minute(data) * kTicksPerQuarter / kUsPerMinute;
  const double start_ticks = point.seconds * kUsPerSecond * ticks_per_us;
  const int64_t step_us = next_step_us(parts);
  const double at_step =
      (start_ticks +
       (static_cast<double>(step_us) - point.at_us) * ticks_per_us) *
      kUnitsPerTick;
  data.tick_accumulator = at_step;
  parts.last_advance =
      ClockCrossing{step_us - kClockStepUs, at_step - increment, increment};
  data.target_tick =
      static_cast<int32_t>(std::floor(std::max(at_step, 0.0) / kUnitsPerTick));
  data.tick = first_tick_at(start_ticks);
}

// The engine's own clock goes on from where a timeline with beats stands
// at the last clock step, at the engine's own tempo: the ticks not yet
// played fall due as if the engine had run there all along, so the steps
// keep their grid. The tick count stays: every tick before is played.
void carry_on_own_clock(EngineParts& parts,
                        const TimelinePoint& point) noexcept {
  DllData& data = parts.data;
  const int32_t increment = data.tick_increment;
  const int64_t last_step_us = next_step_us(parts) - kClockStepUs;
  const double before =
      ticks_of(point.quarter_at(static_cast<double>(last_step_us))) *
      kUnitsPerTick;
  data.tick_accumulator = before + increment;
  parts.last_advance = ClockCrossing{last_step_us, before, increment};
  data.target_tick = static_cast<int32_t>(
      std::floor(std::max(before + increment, 0.0) / kUnitsPerTick));
}

// Puts the tick count where the timeline stands.
void place(EngineParts& parts, const TimelinePoint& point) noexcept {
  if (!point.has_beats) {
    place_own_clock(parts, point);
    return;
  }
  DllData& data = parts.data;
  const int32_t tick = first_tick_at(ticks_of(point.quarter));
  data.tick = tick;
  data.target_tick = tick - 1;
  data.tick_accumulator = static_cast<double>(tick) * kUnitsPerTick;
}

// As a Song Position: what sounds ends, and the keys held play on from the
// new place, their rhythm starting afresh there.
void relocate(EngineParts& parts, const TimelinePoint& point) noexcept {
  switch_off_sounding_notes(parts);
  ArpObject* objects = parts.objects;
  for (int k = 0; k < kObjectCount; ++k) {
    if (objects[k].is_empty()) continue;
    objects[k].countdown = 0;
    objects[k].wait_for_grid = 1;
  }
  place(parts, point);
  clock_out_relocated(parts);
}

void start(EngineParts& parts, TimelineFollow& follow,
           const TimelinePoint& point) noexcept {
  place(parts, point);
  parts.data.stopped = 0;
  follow.started = true;
  post(parts, kWmArpStarted);
}

// Stopped and flushed as one, under the tick guard: no tick can play a
// note between the two.
void stop(EngineParts& parts, TimelineFollow& follow) noexcept {
  flush_objects(parts);
  parts.data.stopped = 1;
  follow.started = false;
  post(parts, kWmArpStopped);
}

// How far the timeline's position at the last clock step lies from the
// engine's count there.
double drift_ticks(EngineParts& parts, const TimelinePoint& point) noexcept {
  const auto last_step_us =
      static_cast<double>(next_step_us(parts) - kClockStepUs);
  return ticks_of(point.quarter_at(last_step_us)) -
         static_cast<double>(parts.data.tick.load());
}

void follow_point(EngineParts& parts, TimelineFollow& follow,
                  const TimelinePoint& point, OutsideClock kind) noexcept {
  const bool fresh = !follow.following || follow.kind != kind;
  const bool was_rolling = fresh ? false : follow.rolling;
  const bool jumped =
      !fresh && (point.relocations != follow.point.relocations ||
                 (point.has_beats && follow.point.has_beats &&
                  std::abs(drift_ticks(parts, point)) > kUnreportedJumpTicks));
  if (fresh && follow.following && follow.started) stop(parts, follow);
  follow.following = true;
  follow.kind = kind;
  follow.point = point;
  const bool rolling = point.rolling || point.locating;
  follow.rolling = rolling;

  const bool running = !parts.data.stopped;
  if (rolling && !was_rolling) {
    start(parts, follow, point);
  } else if (!rolling) {
    // The window's Start does not run the engine while its timeline
    // stands: nothing would move.
    if (running || follow.started) stop(parts, follow);
  } else if (jumped && running) {
    relocate(parts, point);
  }
}

int32_t leader_of(OutsideClock kind) noexcept {
  return kind == OutsideClock::kAbletonLink ? kLeaderAbletonLink
                                            : kLeaderJackTransport;
}

void show_lead(EngineParts& parts, const TimelineFollow& follow) noexcept {
  SyncLeadCell& cell = parts.sync_lead;
  const DllData& data = parts.data;
  if (!follow.following) {
    cell.leader.store(kLeaderWindowTempo, std::memory_order_relaxed);
    return;
  }
  const double tempo = follow.point.has_beats
                           ? follow.point.quarters_per_minute
                           : data.tempo_x100 / static_cast<double>(kTempoUnit);
  cell.tempo_x100.store(static_cast<int32_t>(std::lround(tempo * kTempoUnit)),
                        std::memory_order_relaxed);
  cell.rolling.store(follow.point.rolling ? 1 : 0, std::memory_order_relaxed);
  cell.leader.store(leader_of(follow.kind), std::memory_order_relaxed);
}

void publish_own(EngineParts& parts) noexcept {
  const DllData& data = parts.data;
  TimelinePoint own;
  own.at_us = static_cast<double>(parts.host->now_us());
  own.has_beats = true;
  own.quarters_per_minute = data.tempo_x100 / static_cast<double>(kTempoUnit);
  own.quarter = data.tick_accumulator / kUnitsPerTick / kTicksPerQuarter;
  own.rolling = !data.stopped;
  parts.host->publish_own_timeline(own);
}

}  // namespace

void follow_outside_timeline(EngineParts& parts) noexcept {
  TimelineFollow& follow = parts.timeline_follow;
  publish_own(parts);
  TimelinePoint point;
  OutsideClock kind = OutsideClock::kJackTransport;
  const bool leads =
      !parts.data.external_sync &&
      parts.host->read_outside_timeline(parts.host->now_us(), point, kind);
  if (leads) {
    follow_point(parts, follow, point, kind);
  } else if (follow.following) {
    // The clock went away. A Link session switched off leaves the engine
    // playing on its own clock from the beat where the session stood (no
    // jump); JACK transport gone (its server or master gone, switched off)
    // ends what it started.
    const bool play_on = follow.started &&
                         follow.kind == OutsideClock::kAbletonLink &&
                         follow.beats_lead() && !parts.data.stopped;
    if (play_on) {
      carry_on_own_clock(parts, follow.point);
      follow.started = false;
    } else if (follow.started) {
      stop(parts, follow);
    }
    follow.following = false;
  }
  show_lead(parts, follow);
}

int32_t timeline_tick_at(const TimelineFollow& follow,
                         int64_t step_us) noexcept {
  const TimelinePoint& point = follow.point;
  auto at = static_cast<double>(step_us);
  const bool held_back = point.until_us > 0.0 && at >= point.until_us;
  if (held_back) at = point.until_us;
  const double ticks = ticks_of(point.quarter_at(at));
  // A timeline that stands (locating) reaches the tick it stands on only
  // once it rolls from there; one read for a span reaches no tick at the
  // span's end.
  if (!point.rolling || held_back) return first_tick_at(ticks) - 1;
  return static_cast<int32_t>(
      std::floor(std::max(ticks + kTickRounding, -1.0)));
}

int64_t timeline_tick_due_us(const TimelineFollow& follow, int32_t t) noexcept {
  const TimelinePoint& point = follow.point;
  double due = point.us_at_quarter(static_cast<double>(t) / kTicksPerQuarter);
  if (point.frame_us > 0.0)
    due = point.at_us +
          std::round((due - point.at_us) / point.frame_us) * point.frame_us;
  return std::llround(due);
}

}  // namespace tarvel
