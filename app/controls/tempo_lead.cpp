/*
 * Works out from the sync lead whether the window's tempo follows another clock, which tempo to
 * show and what the tip says. An unknown leader gives an untouched result, meaning the window
 * keeps its own tempo.
 */
#include "app/controls/tempo_lead.h"

#include <algorithm>
#include <cstdio>

#include "engine/setting_ranges.h"

namespace tarvel {
namespace {

const char* leader_name(int32_t leader) {
  switch (leader) {
    case kLeaderJackTransport: return "JACK transport";
    case kLeaderAbletonLink: return "the Ableton Link session";
    default: return nullptr;
  }
}

// "128 BPM", "121.37 BPM": whole tempos without their hundredths.
std::string bpm_text(int32_t tempo_x100) {
  char text[32];
  if (tempo_x100 % kTempoUnit == 0)
    std::snprintf(text, sizeof text, "%d BPM", tempo_x100 / kTempoUnit);
  else
    std::snprintf(text, sizeof text, "%.2f BPM",
                  static_cast<double>(tempo_x100) / kTempoUnit);
  return text;
}

}  // namespace

TempoLeadShown tempo_lead_shown(const SyncLead& lead) {
  TempoLeadShown shown;
  const char* name = leader_name(lead.leader);
  if (!name) return shown;
  shown.follows = true;
  shown.tip = std::string("The tempo follows ") + name;
  // The clock leads but has no tempo yet: the tip names it, and no tempo is set.
  if (lead.tempo_x100 <= 0) return shown;
  shown.tempo_x100 =
      std::clamp<int32_t>(lead.tempo_x100, kMinTempoX100, kMaxTempoX100);
  // The tip gives the clock's real tempo, not the limited one: 300 BPM reads "300 BPM, shown as
  // 250 BPM".
  shown.tip += ": " + bpm_text(lead.tempo_x100);
  if (shown.tempo_x100 != lead.tempo_x100)
    shown.tip += ", shown as " + bpm_text(shown.tempo_x100) +
                 " (the window's tempo runs from 25 to 250 BPM)";
  return shown;
}

}  // namespace tarvel
