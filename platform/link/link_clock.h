// An Ableton Link session as an outside clock the engine follows
// (platform/sync/outside_clocks.h): the session's beats and tempo, and its
// play state shared with the engine's Start and Stop. The session is made
// when Link is first switched on, so that a program that never joins runs
// none of Link's threads.
//
// Start and stop both ways: the session's start starts us and its stop
// stops us; the window's Start starts the session when it stands (at the
// next bar of a session others play in, at once when alone) and its Stop
// stops it. Joining a session that plays while we stand leaves us standing
// until our Start.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/link/link_session.h"
#include "platform/sync/outside_clocks.h"

namespace tarvel::link {

class LinkClock final : public OutsideClockSource {
 public:
  explicit LinkClock(OutputClock clock) noexcept;
  ~LinkClock() override;

  // Window thread, while no engine reads this clock (before it is offered
  // or after it was withdrawn): the back-end's clock from now on.
  void use_clock(const OutputClock& clock) noexcept;

  // Window thread.
  bool enable(bool on) override;
  bool request_tempo(double quarters_per_minute) override;
  // Any thread: the session's tempo, 0 while not joined.
  double shown_tempo() const noexcept override;
  int peers() const noexcept;

  // The engine's timer thread (the JACK process thread on JACK): the one
  // reader of the session's real-time state.
  bool read(int64_t now_us, TimelinePoint& point) noexcept override;
  void take_own_timeline(const TimelinePoint& own) noexcept override;

 private:
  // The engine's own timeline as the timer thread last gave it, for the
  // window thread's join: written whole under an odd version.
  struct OwnTimeline {
    std::atomic<uint32_t> version{0};
    std::atomic<double> at_us{0};
    std::atomic<double> quarter{0};
    std::atomic<double> quarters_per_minute{120};
    std::atomic<bool> rolling{false};
  };
  TimelinePoint own_timeline() const noexcept;

  // The timer thread's start/stop bookkeeping, begun afresh at each join.
  struct PlayState {
    uint32_t joins_seen = 0;
    bool we_play = false;
    bool session_playing = false;
    bool own_rolling = false;
    bool reported_rolling = false;
  };
  void begin_join(LinkSession& session, int64_t now_us,
                  const TimelinePoint* own) noexcept;

  // The session's clock forwards to the back-end's of the moment.
  static int64_t now_of(const void* self) noexcept;
  static int64_t latency_of(const void* self) noexcept;

  OutputClock clock_;
  std::unique_ptr<LinkSession> owned_;
  // The session for the timer thread, once made (never unmade before the
  // clock goes); joined_ and joins_ say whether and how often it joined.
  std::atomic<LinkSession*> session_{nullptr};
  std::atomic<bool> joined_{false};
  std::atomic<uint32_t> joins_{0};
  // The last join came before the engine gave its own timeline (the
  // program's start): its first timeline then becomes a lone session's.
  std::atomic<bool> joined_before_own_{false};
  OwnTimeline own_;
  PlayState play_;
  uint32_t relocations_ = 0;
  TimelinePoint last_point_;
};

namespace platform_link {

// Window thread: our Link clock on the back-end's clock, offered to the
// engine as the Ableton Link outside clock; withdrawn before the back-end
// goes, and before the program ends.
void offer_link_clock(const OutputClock& clock);
void withdraw_link_clock();

}  // namespace platform_link
}  // namespace tarvel::link
