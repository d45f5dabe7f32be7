#include "platform/link/link_session.h"

#include <ableton/Link.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace tarvel::link {
namespace {

using std::chrono::microseconds;
// How far the difference of Link's clock and ours may step before it is
// taken as a jump of ours, and how slowly a later difference is taken.
constexpr double kOffsetJumpUs = 10000;
constexpr double kOffsetRiseUs = 250000;
// Link wants a tempo before it has one of ours; join replaces it.
inline constexpr double kFirstTempoBpm = 120.0;
constexpr auto kRelaxed = std::memory_order_relaxed;

}  // namespace

struct LinkSession::Impl {
  explicit Impl(OutputClock output_clock) : clock(output_clock) {
    link.setTempoCallback(
        [this](double bpm) { session_bpm.store(bpm, kRelaxed); });
    link.setStartStopCallback([this](bool is_playing) {
      session_playing.store(is_playing, kRelaxed);
    });
    link.setNumPeersCallback([this](std::size_t count) {
      peers.store(static_cast<int>(count), kRelaxed);
    });
  }

  // Every mapping adds the output latency: a message due at program time
  // t leaves our port at Link's time of t + latency.
  //
  // Link's host time of program time at_us: both clocks read side by side,
  // since Link runs on the raw monotonic clock, which drifts from ours.
  microseconds link_time(int64_t at_us) const noexcept {
    return link.clock().micros() +
           microseconds(at_us + clock.latency() - clock.now());
  }
  // The real-time reader's mapping: Link's clock minus ours. On JACK our
  // clock reads the cycle's first frame while the process thread runs, and
  // Link's is read whenever the thread got round to it: late by the
  // thread's wake-up and work, up to a few ms on a loaded machine, never
  // early. The earliest difference is the truest: it is taken at once, a
  // later one only slowly (the sound card's clock drifts from the wall
  // clock by some parts per million, and its frames move against the wall
  // clock when a loaded server runs late). A difference that moved further
  // than any lateness can is a jump of our clock (a new server, an xrun's
  // restart) and is taken at once.
  double rt_offset_us(int64_t program_now, int64_t link_now) const noexcept {
    const auto raw = static_cast<double>(link_now - program_now);
    const double since = static_cast<double>(program_now - offset_at_us);
    if (!has_offset || std::fabs(raw - offset_us) > kOffsetJumpUs ||
        raw < offset_us || since < 0) {
      offset_us = raw;
      has_offset = true;
    } else {
      offset_us += (raw - offset_us) * std::min(1.0, since / kOffsetRiseUs);
    }
    offset_at_us = program_now;
    return offset_us;
  }
  int64_t rt_link_less_program_us() const noexcept {
    const int64_t link_now = link.clock().micros().count();
    return std::llround(rt_offset_us(clock.now(), link_now)) + clock.latency();
  }
  microseconds rt_link_time(int64_t at_us) const noexcept {
    return microseconds(at_us + rt_link_less_program_us());
  }
  int64_t rt_program_time(microseconds link_us) const noexcept {
    return link_us.count() - rt_link_less_program_us();
  }

  static TimelinePoint point_of(const ableton::Link::SessionState& state,
                                int64_t at_us, microseconds at) noexcept {
    TimelinePoint point;
    point.at_us = static_cast<double>(at_us);
    point.quarter = state.beatAtTime(at, kQuantumBeats);
    point.quarters_per_minute = state.tempo();
    point.has_beats = true;
    point.rolling = state.isPlaying();
    return point;
  }

  OutputClock clock;
  // The real-time reader's alone.
  mutable double offset_us = 0;
  mutable int64_t offset_at_us = 0;
  mutable bool has_offset = false;
  std::atomic<double> session_bpm{kFirstTempoBpm};
  std::atomic<bool> session_playing{false};
  std::atomic<int> peers{0};
  // Last, so that Link's threads, which call back into the fields above,
  // end before those fields go.
  ableton::Link link{kFirstTempoBpm};
};

LinkSession::LinkSession(OutputClock clock)
    : impl_(std::make_unique<Impl>(clock)) {}

LinkSession::~LinkSession() {
  impl_->link.enable(false);
}

void LinkSession::join(double tempo_bpm, double beat, int64_t at_us,
                       bool playing) {
  ableton::Link& link = impl_->link;
  if (link.isEnabled()) return;
  // Our own timeline first, while the session is still ours alone: enabling
  // keeps it when no other peer is there.
  auto state = link.captureAppSessionState();
  const microseconds at = impl_->link_time(at_us);
  state.setTempo(tempo_bpm, at);
  state.forceBeatAtTime(beat, at, kQuantumBeats);
  state.setIsPlaying(playing, at);
  link.commitAppSessionState(state);
  impl_->session_bpm.store(tempo_bpm, kRelaxed);
  impl_->session_playing.store(playing, kRelaxed);
  link.enableStartStopSync(true);
  link.enable(true);
}

void LinkSession::leave() {
  impl_->link.enable(false);
  impl_->peers.store(0, kRelaxed);
}

bool LinkSession::joined() const noexcept {
  return impl_->link.isEnabled();
}

void LinkSession::set_tempo(double tempo_bpm) {
  ableton::Link& link = impl_->link;
  auto state = link.captureAppSessionState();
  state.setTempo(tempo_bpm, link.clock().micros());
  link.commitAppSessionState(state);
  impl_->session_bpm.store(tempo_bpm, kRelaxed);
}

void LinkSession::set_playing(bool playing) {
  ableton::Link& link = impl_->link;
  auto state = link.captureAppSessionState();
  const microseconds now = link.clock().micros();
  // Beat 0 at the next bar of the session's grid (at once when alone).
  if (playing)
    state.setIsPlayingAndRequestBeatAtTime(true, now, 0.0, kQuantumBeats);
  else
    state.setIsPlaying(false, now);
  link.commitAppSessionState(state);
  impl_->session_playing.store(playing, kRelaxed);
}

double LinkSession::tempo() const noexcept {
  return impl_->session_bpm.load(kRelaxed);
}

bool LinkSession::playing() const noexcept {
  return impl_->session_playing.load(kRelaxed);
}

int LinkSession::peers() const noexcept {
  return impl_->peers.load(kRelaxed);
}

TimelinePoint LinkSession::timeline_at(int64_t at_us) const noexcept {
  const auto state = impl_->link.captureAudioSessionState();
  return Impl::point_of(state, at_us, impl_->rt_link_time(at_us));
}

int64_t LinkSession::time_at_beat(double beat) const noexcept {
  const auto state = impl_->link.captureAudioSessionState();
  return impl_->rt_program_time(state.timeAtBeat(beat, kQuantumBeats));
}

void LinkSession::commit_playing(bool playing, bool restart_beats,
                                 int64_t at_us) noexcept {
  ableton::Link& link = impl_->link;
  auto state = link.captureAudioSessionState();
  const microseconds at = impl_->rt_link_time(at_us);
  if (playing && restart_beats)
    state.setIsPlayingAndRequestBeatAtTime(true, at, 0.0, kQuantumBeats);
  else
    state.setIsPlaying(playing, at);
  link.commitAudioSessionState(state);
}

void LinkSession::commit_timeline(double tempo_bpm, double beat,
                                  int64_t at_us) noexcept {
  ableton::Link& link = impl_->link;
  auto state = link.captureAudioSessionState();
  const microseconds at = impl_->rt_link_time(at_us);
  state.setTempo(tempo_bpm, at);
  state.forceBeatAtTime(beat, at, kQuantumBeats);
  link.commitAudioSessionState(state);
  impl_->session_bpm.store(tempo_bpm, kRelaxed);
}

TimelinePoint LinkSession::app_timeline_at(int64_t at_us) const {
  const auto state = impl_->link.captureAppSessionState();
  return Impl::point_of(state, at_us, impl_->link_time(at_us));
}

}  // namespace tarvel::link
