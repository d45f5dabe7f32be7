#include "platform/link/link_clock.h"

#include <cmath>

#include "platform/platform.h"

namespace tarvel::link {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
// A session beat further than this from where the last reading said it
// would be is a jump (a peer's beat request, a joined session's other
// phase), not the small moves of Link measuring its peers' clocks anew.
constexpr double kJumpQuarters = 1.0 / 16;

// Where a timeline's beats stand at us, rolling or not: a Link session's
// beats run on while it stands.
double quarter_on(const TimelinePoint& point, double us) noexcept {
  return point.quarter +
         (us - point.at_us) * point.quarters_per_minute / kUsPerMinute;
}

}  // namespace

LinkClock::LinkClock(OutputClock clock) noexcept : clock_(clock) {}

void LinkClock::use_clock(const OutputClock& clock) noexcept {
  clock_ = clock;
}

int64_t LinkClock::now_of(const void* self) noexcept {
  return static_cast<const LinkClock*>(self)->clock_.now();
}

int64_t LinkClock::latency_of(const void* self) noexcept {
  return static_cast<const LinkClock*>(self)->clock_.latency();
}

LinkClock::~LinkClock() = default;

bool LinkClock::enable(bool on) {
  if (!on) {
    joined_.store(false, std::memory_order_release);
    if (owned_) owned_->leave();
    return false;
  }
  if (!owned_) {
    owned_ = std::make_unique<LinkSession>(
        OutputClock{&LinkClock::now_of, &LinkClock::latency_of, this});
    session_.store(owned_.get(), std::memory_order_release);
  }
  if (!owned_->joined()) {
    // Where the engine stands now, so that a session of our own goes on
    // from there.
    const TimelinePoint own = own_timeline();
    const int64_t now = clock_.now();
    const double beat =
        own.rolling ? quarter_on(own, static_cast<double>(now)) : own.quarter;
    joined_before_own_.store(own_.version.load(std::memory_order_acquire) == 0,
                             std::memory_order_release);
    owned_->join(own.quarters_per_minute, beat, now, own.rolling);
    joins_.fetch_add(1, std::memory_order_release);
    joined_.store(true, std::memory_order_release);
  }
  return true;
}

bool LinkClock::request_tempo(double quarters_per_minute) {
  if (!owned_ || !joined_.load(std::memory_order_acquire)) return false;
  owned_->set_tempo(quarters_per_minute);
  return true;
}

double LinkClock::shown_tempo() const noexcept {
  const LinkSession* session = session_.load(std::memory_order_acquire);
  if (!session || !joined_.load(std::memory_order_acquire)) return 0.0;
  return session->tempo();
}

int LinkClock::peers() const noexcept {
  const LinkSession* session = session_.load(std::memory_order_acquire);
  return session && joined_.load(std::memory_order_acquire) ? session->peers()
                                                            : 0;
}

void LinkClock::take_own_timeline(const TimelinePoint& own) noexcept {
  // A reader that sees any field of this write sees the odd version after
  // it, and tries again.
  constexpr auto kRelease = std::memory_order_release;
  own_.version.fetch_add(1, std::memory_order_acq_rel);
  own_.at_us.store(own.at_us, kRelease);
  own_.quarter.store(own.quarter, kRelease);
  own_.quarters_per_minute.store(own.quarters_per_minute, kRelease);
  own_.rolling.store(own.rolling, kRelease);
  own_.version.fetch_add(1, kRelease);

  LinkSession* session = session_.load(std::memory_order_acquire);
  play_.own_rolling = own.rolling;
  if (!session || !joined_.load(std::memory_order_acquire)) return;
  const auto now = static_cast<int64_t>(own.at_us);
  if (joins_.load(std::memory_order_acquire) != play_.joins_seen) {
    begin_join(*session, now, &own);
    return;
  }
  // The engine follows what we said within the timer call that read it;
  // standing or running otherwise is the window's Stop or Start (once).
  if (own.rolling == play_.reported_rolling || own.rolling == play_.we_play)
    return;
  play_.we_play = own.rolling;
  if (own.rolling == play_.session_playing) return;
  session->commit_playing(own.rolling, true, now);
  play_.session_playing = own.rolling;
  if (own.rolling) ++relocations_;
}

void LinkClock::begin_join(LinkSession& session, int64_t now_us,
                           const TimelinePoint* own) noexcept {
  play_.joins_seen = joins_.load(std::memory_order_acquire);
  if (own && session.peers() == 0 &&
      joined_before_own_.exchange(false, std::memory_order_acq_rel))
    session.commit_timeline(own->quarters_per_minute,
                            quarter_on(*own, static_cast<double>(now_us)),
                            now_us);
  last_point_ = session.timeline_at(now_us);
  play_.session_playing = last_point_.rolling;
  play_.we_play = play_.own_rolling;
  play_.reported_rolling = play_.own_rolling;
  // Alone, we are the session: enabling Link clears its play state, and
  // ours goes on.
  if (play_.we_play && !play_.session_playing && session.peers() == 0) {
    session.commit_playing(true, false, now_us);
    play_.session_playing = true;
  }
}

bool LinkClock::read(int64_t now_us, TimelinePoint& point) noexcept {
  LinkSession* session = session_.load(std::memory_order_acquire);
  if (!session || !joined_.load(std::memory_order_acquire)) return false;
  if (joins_.load(std::memory_order_acquire) != play_.joins_seen)
    begin_join(*session, now_us, nullptr);
  point = session->timeline_at(now_us);
  if (point.rolling != play_.session_playing) {
    play_.session_playing = point.rolling;
    play_.we_play = point.rolling;
  }
  if (std::fabs(point.quarter - quarter_on(last_point_, point.at_us)) >
      kJumpQuarters)
    ++relocations_;
  last_point_ = point;
  point.rolling = play_.session_playing && play_.we_play;
  point.relocations = relocations_;
  play_.reported_rolling = point.rolling;
  return true;
}

TimelinePoint LinkClock::own_timeline() const noexcept {
  TimelinePoint own;
  for (;;) {
    constexpr auto kAcquire = std::memory_order_acquire;
    const uint32_t before = own_.version.load(kAcquire);
    own.at_us = own_.at_us.load(kAcquire);
    own.quarter = own_.quarter.load(kAcquire);
    own.quarters_per_minute = own_.quarters_per_minute.load(kAcquire);
    own.rolling = own_.rolling.load(kAcquire);
    if (before % 2 == 0 &&
        own_.version.load(std::memory_order_relaxed) == before)
      return own;
  }
}

namespace platform_link {
namespace {

int64_t platform_clock(const void*) noexcept {
  return platform::clock_us();
}

LinkClock& link_clock() {
  static LinkClock clock(OutputClock{&platform_clock, nullptr, nullptr});
  return clock;
}

}  // namespace

void offer_link_clock(const OutputClock& clock) {
  link_clock().use_clock(clock);
  platform::offer_outside_clock(OutsideClock::kAbletonLink, &link_clock());
}

void withdraw_link_clock() {
  platform::offer_outside_clock(OutsideClock::kAbletonLink, nullptr);
  link_clock().enable(false);
}

}  // namespace platform_link
}  // namespace tarvel::link
