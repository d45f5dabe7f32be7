/*
 * Converts ticks to microseconds and back along a list of straight segments, one for each stretch
 * of constant tempo. The constructor builds the list once; us_at and tick_at search it for the
 * last segment that begins at or before the point and extend that segment's line. This relies on
 * tempos sorted by tick and on no tempo being 0.
 */
#include "files/midi_time_map.h"

#include <algorithm>
#include <cmath>

#include "files/midi_file_format.h"
#include "platform/time_units.h"

namespace tarvel {
namespace {

constexpr double kDropFrameRate = 30000.0 / 1001.0;

}  // namespace

double smpte_ticks_per_second(uint16_t division) noexcept {
  if (!midi_file::is_smpte(division)) return 0.0;
  const int frames = midi_file::smpte_frames_per_second(division);
  const int ticks_per_frame = midi_file::smpte_ticks_per_frame(division);
  const double rate = frames == 29 ? kDropFrameRate : frames;
  return rate * ticks_per_frame;
}

MidiTimeMap::MidiTimeMap(uint16_t division,
                         const std::vector<MidiTempo>& tempos) {
  const double smpte_rate = smpte_ticks_per_second(division);
  if (smpte_rate > 0.0) {
    smpte_ = true;
    // One segment serves the whole file: 25 frames of 40 ticks are 1000 ticks a second, so 1000
    // microseconds a tick.
    segments_.push_back({0, 0.0, kUsPerSecond / smpte_rate});
    return;
  }
  const double ticks_per_quarter = std::max<uint16_t>(division, 1);
  auto per_tick = [&](uint32_t us_per_quarter) {
    return us_per_quarter / ticks_per_quarter;
  };
  segments_.push_back({0, 0.0, per_tick(kDefaultUsPerQuarter)});
  for (const MidiTempo& tempo : tempos) {
    const Segment& last = segments_.back();
    // Worked out before pop_back, which would leave last dangling. At 480 ticks a quarter and the
    // default tempo, a change at tick 960 starts at 1,000,000 microseconds.
    const double start =
        last.start_us +
        static_cast<double>(tempo.tick - last.tick) * last.us_per_tick;
    // Later changes at one tick replace the earlier.
    if (tempo.tick == last.tick) segments_.pop_back();
    segments_.push_back({tempo.tick, start, per_tick(tempo.us_per_quarter)});
  }
}

int64_t MidiTimeMap::us_at(int64_t tick) const noexcept {
  auto after =
      std::upper_bound(segments_.begin(), segments_.end(), tick,
                       [](int64_t t, const Segment& s) { return t < s.tick; });
  // tick must not be negative: the first segment is at tick 0, and nothing would stand before
  // after.
  const Segment& s = *std::prev(after);
  return std::llround(s.start_us +
                      static_cast<double>(tick - s.tick) * s.us_per_tick);
}

int64_t MidiTimeMap::tick_at(int64_t us) const noexcept {
  const auto point = static_cast<double>(us);
  auto after = std::upper_bound(
      segments_.begin(), segments_.end(), point,
      [](double u, const Segment& s) { return u < s.start_us; });
  // Only a time before the start gets here, as the first segment begins at 0.
  if (after == segments_.begin()) return 0;
  const Segment& s = *std::prev(after);
  return s.tick + std::llround((point - s.start_us) / s.us_per_tick);
}

}  // namespace tarvel
