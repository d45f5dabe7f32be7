// A session tempo in the window's range. Link sessions run from 20 to
// 999 BPM, the window from 25 to 250; outside it we play at the session's
// tempo halved or doubled until it fits, so that every beat of ours still
// falls on a beat (or half a beat) of the session and the two stay in
// time.
#pragma once

namespace tarvel::link {

inline constexpr double kMinWindowBpm = 25.0;
inline constexpr double kMaxWindowBpm = 250.0;

struct FoldedTempo {
  double bpm = 0;
  // Our beats per session beat: a power of two, 1 inside the range.
  double beats_per_session_beat = 1;
  bool outside_range() const noexcept { return beats_per_session_beat != 1; }
};

inline FoldedTempo fold_tempo(double session_bpm) noexcept {
  FoldedTempo folded{session_bpm, 1};
  if (!(session_bpm > 0)) return FoldedTempo{kMinWindowBpm, 1};
  while (folded.bpm > kMaxWindowBpm) {
    folded.bpm /= 2;
    folded.beats_per_session_beat /= 2;
  }
  while (folded.bpm < kMinWindowBpm) {
    folded.bpm *= 2;
    folded.beats_per_session_beat *= 2;
  }
  return folded;
}

}  // namespace tarvel::link
