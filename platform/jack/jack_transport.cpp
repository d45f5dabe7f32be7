/*
 * Turns JACK's transport state into one TimelinePoint per process cycle and, when asked to lead,
 * supplies JACK with bar, beat and tick. on_cycle queries the transport, detects jumps by counting
 * frames, and fills the point through take_beats or take_frame_position; read then hands out that
 * stored point. The engine's tempo comes in through take_own_timeline and serves both the
 * masterless point and lead. Switches and tempos cross threads as atomics, while the point and the
 * last cycle's fields are plain members of the process thread.
 */
#include "platform/jack/jack_transport.h"

#include <cmath>

#include "platform/jack/jack_driver.h"

namespace tarvel::system {
namespace {

constexpr double kSecondsPerMinute = 60.0;
constexpr double kQuarterNoteType = 4.0;

// The flag alone is not enough: take_beats divides by beat_type, ticks_per_beat and frame_rate, so
// a zero in one of them sends the cycle to take_frame_position instead.
bool has_bbt(const jack_position_t& pos) noexcept {
  return (pos.valid & JackPositionBBT) && pos.beats_per_minute > 0.0 &&
         pos.beat_type > 0.0f && pos.ticks_per_beat > 0.0 &&
         pos.beats_per_bar > 0.0f && pos.frame_rate > 0;
}

// With a beat_type of 8 a beat is 0.5 quarters, so 120 beats per minute become 60 quarters per
// minute.
double quarters_per_beat(const jack_position_t& pos) noexcept {
  return kQuarterNoteType / pos.beat_type;
}

}  // namespace

bool JackTransport::enable(bool on) {
  enabled_.store(on, std::memory_order_relaxed);
  return on && client_ != nullptr;
}

bool JackTransport::set_tempo_master(bool on) {
  // Stored before the client check, so that a wish made without a client is kept for attach to
  // apply.
  master_wanted_.store(on);
  if (!client_) return false;
  if (on && !master_) {
    // The 0 makes the request unconditional: JACK lets us take over from a client that is already
    // master.
    master_ = jack_set_timebase_callback(client_, 0, on_timebase, this) == 0;
  } else if (!on && master_) {
    jack_release_timebase(client_);
    master_ = false;
  }
  return master_;
}

bool JackTransport::request_play(bool play) {
  if (!client_ || !enabled_.load(std::memory_order_relaxed)) return false;
  if (play)
    jack_transport_start(client_);
  else
    jack_transport_stop(client_);
  return true;
}

void JackTransport::attach(jack_client_t* client) {
  client_ = client;
  // The registration belonged to the former client; left true, it would keep set_tempo_master from
  // registering with the new one.
  master_ = false;
  if (client_ && master_wanted_.load()) set_tempo_master(true);
}

void JackTransport::take_own_timeline(const TimelinePoint& own) noexcept {
  own_quarters_per_minute_.store(own.quarters_per_minute,
                                 std::memory_order_relaxed);
}

// The master's position at the cycle's first frame, in quarters; its whole
// ticks, or its fractional ones where it gives them.
void JackTransport::take_beats(const jack_position_t& pos,
                               const FrameClock& clock,
                               TimelinePoint& point) const noexcept {
  const double ticks =
      (pos.valid & JackTickDouble) ? pos.tick_double : pos.tick;
  // Bars and beats count from 1. In 4/4, bar 3, beat 2, tick 960 of 1920 gives 8 + 1 + 0.5 = 9.5
  // beats.
  const double beats = (pos.bar - 1) * static_cast<double>(pos.beats_per_bar) +
                       (pos.beat - 1) + ticks / pos.ticks_per_beat;
  const double qpm = pos.beats_per_minute * quarters_per_beat(pos);
  double quarter = beats * quarters_per_beat(pos);
  // A position given for a frame before the cycle's first.
  if (pos.valid & JackBBTFrameOffset)
    quarter += pos.bbt_offset / static_cast<double>(pos.frame_rate) * qpm /
               kSecondsPerMinute;
  point.has_beats = true;
  point.quarters_per_minute = qpm;
  // Carried on from the last cycle while the master's reading agrees with
  // it to within one of the master's ticks.
  const double tick_quarters = quarters_per_beat(pos) / pos.ticks_per_beat;
  // point_ still holds the last cycle here. Carrying on needs both cycles rolling and no jump
  // between them, or the old beat would outlive a stop or a relocation.
  if (have_point_ && point_.has_beats && point_.rolling && point.rolling &&
      point.relocations == point_.relocations) {
    const double carried = point_.quarter_at(clock.start_us());
    // The slight excess over one tick keeps rounding from rejecting a difference of exactly one
    // tick.
    if (std::abs(carried - quarter) <= tick_quarters * 1.001) {
      point.quarter = carried;
      return;
    }
  }
  point.quarter = quarter;
}

// Without a master: beats of the frame position at the engine's own tempo,
// carried on at the tempo of the last cycle, so that a change of tempo
// moves no beat already played.
void JackTransport::take_frame_position(const FrameClock& clock,
                                        TimelinePoint& point) const noexcept {
  const double qpm = own_quarters_per_minute_.load(std::memory_order_relaxed);
  point.has_beats = true;
  point.quarters_per_minute = qpm;
  if (have_point_ && point_.has_beats && point_.rolling && point.rolling &&
      point.relocations == point_.relocations) {
    point.quarter = point_.quarter_at(clock.start_us());
  } else {
    point.quarter = point.seconds * qpm / kSecondsPerMinute;
  }
}

void JackTransport::on_cycle(jack_client_t* client, const FrameClock& clock,
                             jack_nframes_t frames) noexcept {
  if (!enabled_.load(std::memory_order_relaxed)) {
    // Forgetting the point makes read return false, and the first cycle after enabling again is
    // not compared with a stale frame.
    have_point_ = false;
    return;
  }
  jack_position_t pos;
  const jack_transport_state_t state = jack_transport_query(client, &pos);
  const bool rolling = state == JackTransportRolling;
  TimelinePoint point;
  point.at_us = clock.start_us();
  point.frame_us = FrameClock::kUsPerSecond / clock.rate();
  point.until_us = clock.end_us();
  point.rolling = rolling;
  // Starting counts as locating only when it follows rolling or an earlier locating cycle; a start
  // from standstill does not.
  point.locating =
      state == JackTransportStarting && (last_rolling_ || last_locating_);
  point.seconds =
      pos.frame_rate ? static_cast<double>(pos.frame) / pos.frame_rate : 0.0;
  // Set before the beats are taken, since both helpers compare this count with the last point's to
  // notice a jump.
  point.relocations = have_point_ ? point_.relocations : 0;
  // After a rolling cycle of 256 frames at frame 48000 the next should be 48256; after a standing
  // one, still 48000.
  const jack_nframes_t expected =
      last_frame_ + (last_rolling_ ? last_cycle_frames_ : 0);
  if (have_point_ && pos.frame != expected) {
    ++point.relocations;
    relocations_.fetch_add(1, std::memory_order_relaxed);
  }
  if (has_bbt(pos)) {
    take_beats(pos, clock, point);
    shown_bpm_.store(pos.beats_per_minute, std::memory_order_relaxed);
  } else {
    take_frame_position(clock, point);
    shown_bpm_.store(0.0, std::memory_order_relaxed);
  }
  // Stored only now, because the helpers above read point_ as the previous cycle's.
  point_ = point;
  have_point_ = true;
  last_frame_ = pos.frame;
  last_cycle_frames_ = frames;
  last_rolling_ = rolling;
  last_locating_ = point.locating;
}

bool JackTransport::read(int64_t, TimelinePoint& point) noexcept {
  if (!have_point_ || !JackDriver::on_process_thread()) return false;
  point = point_;
  return true;
}

void JackTransport::on_timebase(jack_transport_state_t, jack_nframes_t,
                                jack_position_t* pos, int new_pos, void* self) {
  static_cast<JackTransport*>(self)->lead(*pos, new_pos != 0);
}

// pos is the next cycle's, pos->frame its first frame.
void JackTransport::lead(jack_position_t& pos, bool new_pos) noexcept {
  if (pos.frame_rate == 0) return;
  const double tempo = own_quarters_per_minute_.load(std::memory_order_relaxed);
  const double rate = pos.frame_rate;
  // A frame behind the last one must start afresh: the unsigned subtraction below would wrap to a
  // huge advance.
  if (new_pos || !master_placed_ || pos.frame < master_frame_) {
    master_quarter_ = pos.frame / rate * tempo / kSecondsPerMinute;
  } else {
    // The elapsed frames count at the tempo given with the last position, and a new tempo applies
    // from this frame on. At 120 and 48000 Hz, 480 frames add 0.02 quarters.
    master_quarter_ +=
        (pos.frame - master_frame_) / rate * master_tempo_ / kSecondsPerMinute;
  }
  master_frame_ = pos.frame;
  master_tempo_ = tempo;
  master_placed_ = true;

  const double beats = master_quarter_;  // a beat is a quarter in 4/4
  // Quarter 9.5 gives bar 2, in_bar 1.5, beat 1 and 960000 ticks, sent as bar 3, beat 2, tick
  // 960000.
  const double bar = std::floor(beats / kBeatsPerBar);
  const double in_bar = beats - bar * kBeatsPerBar;
  const double beat = std::floor(in_bar);
  const double ticks = (in_bar - beat) * kTicksPerBeat;
  // Assigned rather than added, so flags left in pos, such as a BBT frame offset, do not stay set
  // beside our values.
  pos.valid =
      static_cast<jack_position_bits_t>(JackPositionBBT | JackTickDouble);
  pos.bar = static_cast<int32_t>(bar) + 1;
  pos.beat = static_cast<int32_t>(beat) + 1;
  pos.tick = static_cast<int32_t>(ticks);
  pos.tick_double = ticks;
  pos.bar_start_tick = bar * kBeatsPerBar * kTicksPerBeat;
  pos.beats_per_bar = kBeatsPerBar;
  pos.beat_type = kBeatType;
  pos.ticks_per_beat = kTicksPerBeat;
  pos.beats_per_minute = tempo;
}

}  // namespace tarvel::system
