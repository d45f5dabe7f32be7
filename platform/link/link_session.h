// Our place in an Ableton Link session: joining and leaving, the tempo
// both ways, the session's beat grid at a quantum of one 4/4 bar, and its
// start/stop state. Times are microseconds on the program's own clock (on
// JACK the frame clock, on ALSA the queue's), each the due time of a
// message; Link's host time is mapped to it at each reading, as the time
// that message leaves our port (its due time plus the back-end's output
// latency), so that what we play sounds on the session's beat.
//
// Threads: the window thread joins, leaves and changes the tempo and the
// play state; one real-time thread (the JACK process thread, or the timer
// thread where no JACK cycle runs) reads the timeline; Link's own threads
// call back when the session's tempo, play state or peers change, and we
// only store what they say.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sync/output_clock.h"
#include "platform/sync/timeline.h"

namespace tarvel::link {

// One bar of four beats: steps and starts fall on the session's grid of
// this many beats.
inline constexpr double kQuantumBeats = 4.0;

class LinkSession {
 public:
  // Window thread, all of this group.
  explicit LinkSession(OutputClock clock);
  ~LinkSession();
  LinkSession(const LinkSession&) = delete;
  LinkSession& operator=(const LinkSession&) = delete;

  // Joins with our tempo, our beat at program time at_us and whether we
  // play: alone, the session goes on from exactly there (no tempo change,
  // no beat jump); an existing session keeps its tempo and phase and we
  // take them.
  void join(double tempo_bpm, double beat, int64_t at_us, bool playing);
  void leave();
  bool joined() const noexcept;

  // The window's tempo becomes the session's.
  void set_tempo(double tempo_bpm);
  // Starts or stops the session's play state; a start falls on the next
  // bar of a session that other peers already play, else now.
  void set_playing(bool playing);

  // Any thread: what Link's threads last said.
  double tempo() const noexcept;
  bool playing() const noexcept;
  int peers() const noexcept;

  // The real-time reader's thread only (never more than one thread), none
  // of which allocates, locks or waits. The timeline at program time at_us
  // in the session's beats (quarter notes) and tempo, rolling while the
  // session plays.
  TimelinePoint timeline_at(int64_t at_us) const noexcept;
  // The program time at which the session reaches beat.
  int64_t time_at_beat(double beat) const noexcept;
  // Starts (beat 0 at the next bar, or at once when alone: restart_beats)
  // or stops the session's play state at program time at_us.
  void commit_playing(bool playing, bool restart_beats, int64_t at_us) noexcept;

  // Alone in the session: our tempo and our beat at program time at_us
  // become the session's (for a join made before we knew them).
  void commit_timeline(double tempo_bpm, double beat, int64_t at_us) noexcept;

  // Window thread: the same readings through Link's application-thread
  // state, for threads that are not the real-time reader.
  TimelinePoint app_timeline_at(int64_t at_us) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvel::link
