#include <array>

#include "engine/engine.h"
#include "engine/midi_output.h"
#include "engine/note_release.h"
#include "platform/midi_protocol.h"

namespace tarvel {
namespace {

struct NeutralMessage {
  int32_t status;  // plus the channel
  int32_t data1;
  int32_t data2;
};

// Sent for each channel, in this order.
inline constexpr std::array<NeutralMessage, 5> kNeutralMessages = {{
    {kPitchBend, kPitchBendCentre& kDataMax, kPitchBendCentre >> 7},
    {kControlChange, kModulationWheel, 0},
    {kChannelPressure, 0, 0},
    {kControlChange, kSustainController, 0},  // pedal off
    {kControlChange, kAllNotesOff, 0},
}};

}  // namespace

void Engine::flush() noexcept {
  // Waits for a running tick: the window changes a channel right after the
  // flush, and these note-offs must go out on the old one.
  TickGuardLock guard(parts_.tick_guard);
  flush_objects(parts_);
}

void Engine::flush_and_set_channel(int32_t object, int32_t channel) noexcept {
  if (object < 0 || object >= kObjectCount) return;
  TickGuardLock guard(parts_.tick_guard);
  flush_objects(parts_);
  objects_[object].channel = channel;
}

int32_t Engine::reset_devices() noexcept {
  for (int32_t channel = 0; channel < kChannelCount; ++channel) {
    for (const NeutralMessage& m : kNeutralMessages) {
      send_short(parts_, m.status + channel, m.data1, m.data2);
    }
  }
  return kChannelCount;
}

}  // namespace tarvel
