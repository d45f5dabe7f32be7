// The sync choices beyond the window's two Sync Source buttons, for the
// window's menu and its settings file: follow JACK transport, be JACK's
// tempo master, join an Ableton Link session, send MIDI clock; and which
// source leads the tempo now, for the tempo display. Exported by name with
// C linkage, next to those in exports.h.
//
// Which source leads: the external MIDI clock while the window's Sync
// Source is External (the window's own buttons come first), else JACK transport
// while it is followed, else a Link session while joined, else the
// window's tempo. A choice is kept while its back-end is absent (no JACK
// server) and runs once it is there.
#pragma once

#include <cstdint>

#include "engine/exports.h"

namespace tarvel {

enum SyncChoice : int32_t {
  kSyncFollowJackTransport = 0,
  kSyncJackTempoMaster = 1,
  kSyncAbletonLink = 2,
  kSyncSendMidiClock = 3,
};
inline constexpr int32_t kSyncChoiceCount = 4;

enum SyncLeader : int32_t {
  kLeaderWindowTempo = 0,
  kLeaderExternalClock = 1,
  kLeaderJackTransport = 2,
  kLeaderAbletonLink = 3,
};

// What leads the tempo now. Written by the engine's timer thread at every
// timer call, read whole by any thread.
struct SyncLead {
  int32_t leader = kLeaderWindowTempo;
  // The tempo that leads, BPM x 100 as tempo_x100 (quarter notes), not
  // clamped; 0 when the leader shows none yet (an external clock not yet
  // measured).
  int32_t tempo_x100 = 0;
  // Whether the leader rolls (the transport, the session's play state, the
  // external clock's Start), or for the window's tempo whether it plays.
  int32_t rolling = 0;
  // 1 when tempo_x100 lies outside 2500..25000: the engine follows the
  // leader's beats all the same, but the tempo edit cannot show it.
  int32_t outside_range = 0;
};

}  // namespace tarvel

extern "C" {

// Window thread: switches a choice on (on 1) or off (0). Returns 1 when it
// runs now, 0 when it does not (off, or its back-end absent: it then runs
// once the back-end is there). Any other choice returns 0.
TARVEL_EXPORT int32_t set_sync_choice_in_dll(int32_t choice, int32_t on);
// Window thread: the choice as last set (wanted), 1 or 0.
TARVEL_EXPORT int32_t sync_choice_in_dll(int32_t choice);
// Window thread: 1 when the choice can run now on this back-end (JACK
// transport needs the JACK back-end, Link its session, clock out an open
// output port); the menu greys the others.
TARVEL_EXPORT int32_t sync_choice_available_in_dll(int32_t choice);

// Any thread: what leads the tempo now.
TARVEL_EXPORT void read_sync_lead_in_dll(tarvel::SyncLead* lead);

// Window thread: the user edited the tempo (value as tempo_x100) while an
// outside clock leads; it is asked of that clock (a Link session takes it,
// a foreign timebase master does not). Returns 1 when the clock took it.
// The window writes tempo_x100 itself, as ever.
TARVEL_EXPORT int32_t request_sync_tempo_in_dll(int32_t tempo_x100);

// Window thread: the window's Start (play 1) or Stop (0) while JACK
// transport leads is asked of the transport, which rolls or stops; the
// engine then starts or stops with its roll, as it follows it. Returns 1
// when the transport took it; 0 when no clock leads that takes it (the
// window's tempo, an external clock, a Link session, which follows the
// engine's own start and stop) or a Start finds the transport rolling:
// the window starts or stops the engine itself, as ever. The window stops
// the engine at its Stop either way, at once.
TARVEL_EXPORT int32_t request_sync_play_in_dll(int32_t play);

}  // extern "C"
