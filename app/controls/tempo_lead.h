// What the tempo controls show while a clock outside the window leads the
// tempo: JACK transport or an Ableton Link session. The tempo edit and the
// scroll bar then follow that clock's tempo, kept as the window's own, and
// their tip says which clock leads. An external MIDI clock (Sync Source
// External) and the window's own tempo leave the controls as they are.
#pragma once

#include <cstdint>
#include <string>

#include "engine/sync_exports.h"

namespace tarvel {

struct TempoLeadShown {
  // An outside clock leads the tempo, and tempo_x100 is what it gives.
  bool follows = false;
  // BPM x 100 within 25 to 250 BPM, the leader's tempo brought to the
  // nearest end when it lies outside; 0 when the leader shows none yet.
  int32_t tempo_x100 = 0;
  // The controls' tip while the clock leads ("The tempo follows JACK
  // transport: 128 BPM").
  std::string tip;
};

TempoLeadShown tempo_lead_shown(const SyncLead& lead);

}  // namespace tarvel
