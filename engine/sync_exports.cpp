// The sync choices of the process-wide engine: the outside clocks are the
// platform's (platform/sync/outside_clocks.h), clock out is the engine's.
#include "engine/sync_exports.h"

#include <cmath>

#include "engine/process_engine.h"
#include "engine/setting_ranges.h"
#include "platform/sync/outside_clocks.h"

namespace tarvel {
namespace {

// tick_increment per BPM x 100: the inverse of tick_increment_for.
constexpr double kTempoX100PerIncrement = 1000000.0 / 262144.0;

bool is_choice(int32_t choice) noexcept {
  return choice >= 0 && choice < kSyncChoiceCount;
}

}  // namespace
}  // namespace tarvel

using tarvel::OutsideClock;
using tarvel::process_engine;
namespace platform = tarvel::platform;

// For the outside clocks the answer is the platform's, so it can be 0 although the choice was
// switched on.
extern "C" int32_t set_sync_choice_in_dll(int32_t choice, int32_t on) {
  const bool wanted = on != 0;
  switch (choice) {
    case tarvel::kSyncFollowJackTransport:
      return platform::set_outside_clock_wanted(OutsideClock::kJackTransport,
                                                wanted);
    case tarvel::kSyncJackTempoMaster:
      return platform::set_tempo_master_wanted(wanted);
    case tarvel::kSyncAbletonLink:
      return platform::set_outside_clock_wanted(OutsideClock::kAbletonLink,
                                                wanted);
    case tarvel::kSyncSendMidiClock:
      process_engine().parts().sync_lead.send_midi_clock.store(wanted);
      return wanted;
    default: return 0;
  }
}

extern "C" int32_t sync_choice_in_dll(int32_t choice) {
  // The default branch below stands for MIDI clock, so without this check an unknown choice would
  // report that setting.
  if (!tarvel::is_choice(choice)) return 0;
  switch (choice) {
    case tarvel::kSyncFollowJackTransport:
      return platform::outside_clock_wanted(OutsideClock::kJackTransport);
    case tarvel::kSyncJackTempoMaster: return platform::tempo_master_wanted();
    case tarvel::kSyncAbletonLink:
      return platform::outside_clock_wanted(OutsideClock::kAbletonLink);
    default: return process_engine().parts().sync_lead.send_midi_clock.load();
  }
}

extern "C" int32_t sync_choice_available_in_dll(int32_t choice) {
  switch (choice) {
    case tarvel::kSyncFollowJackTransport:
    // Being tempo master depends on the same back-end as following the transport, so both choices
    // get one answer.
    case tarvel::kSyncJackTempoMaster:
      return platform::outside_clock_offered(OutsideClock::kJackTransport);
    case tarvel::kSyncAbletonLink:
      return platform::outside_clock_offered(OutsideClock::kAbletonLink);
    case tarvel::kSyncSendMidiClock: return 1;
    default: return 0;
  }
}

extern "C" void read_sync_lead_in_dll(tarvel::SyncLead* lead) {
  if (!lead) return;
  const tarvel::Engine& engine = process_engine();
  const tarvel::DllData& data = engine.data();
  const tarvel::SyncLeadCell& cell = engine.parts().sync_lead;
  tarvel::SyncLead read;
  // The external clock is tested before the cell's leader, so it wins whatever the timer thread
  // last stored there.
  if (data.external_sync) {
    read.leader = tarvel::kLeaderExternalClock;
    // Worked back from the increment, which was cut to a whole number, so the tempo can come out
    // slightly low: 12000 gives increment 3145, which reads back as 11997.
    read.tempo_x100 = static_cast<int32_t>(
        std::lround(data.tick_increment * tarvel::kTempoX100PerIncrement));
    read.rolling = data.stopped ? 0 : 1;
  } else {
    read.leader = cell.leader.load();
    // The window's tempo and play state come straight from the engine's data, so an edit shows
    // without waiting for the next timer call to refresh the cell.
    if (read.leader == tarvel::kLeaderWindowTempo) {
      read.tempo_x100 = data.tempo_x100;
      read.rolling = data.stopped ? 0 : 1;
    } else {
      read.tempo_x100 = cell.tempo_x100.load();
      read.rolling = cell.rolling.load();
    }
  }
  // A tempo of 0 means none is known yet and does not count as outside. The limits themselves are
  // inside: 2500 gives 0, 2499 gives 1.
  read.outside_range =
      read.tempo_x100 != 0 && (read.tempo_x100 < tarvel::kMinTempoX100 ||
                               read.tempo_x100 > tarvel::kMaxTempoX100);
  *lead = read;
}

// An answer of 0 leaves the start or stop to the window. Only a Start is held back by a rolling
// transport; a Stop is passed on whether it rolls or not.
extern "C" int32_t request_sync_play_in_dll(int32_t play) {
  const tarvel::Engine& engine = process_engine();
  const tarvel::SyncLeadCell& cell = engine.parts().sync_lead;
  if (engine.data().external_sync ||
      cell.leader.load() != tarvel::kLeaderJackTransport)
    return 0;
  // A transport that rolls already has nothing to start: the engine
  // starts by itself where the transport stands.
  if (play != 0 && cell.rolling.load() != 0) return 0;
  return platform::request_outside_play(OutsideClock::kJackTransport,
                                        play != 0);
}

// The leader is loaded once, so both comparisons judge the same value even if the timer thread
// changes it meanwhile. The clocks take quarter notes per minute as a fraction: 12050 becomes
// 120.5. The value is passed on without clamping.
extern "C" int32_t request_sync_tempo_in_dll(int32_t tempo_x100) {
  const int32_t leader = process_engine().parts().sync_lead.leader.load();
  const double quarters_per_minute = tempo_x100 / 100.0;
  if (leader == tarvel::kLeaderJackTransport)
    return platform::request_outside_tempo(OutsideClock::kJackTransport,
                                           quarters_per_minute);
  if (leader == tarvel::kLeaderAbletonLink)
    return platform::request_outside_tempo(OutsideClock::kAbletonLink,
                                           quarters_per_minute);
  // Neither the window's own tempo nor an external MIDI clock can be asked for a tempo.
  return 0;
}
