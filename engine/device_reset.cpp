#include <array>

#include "engine/exports.h"
#include "engine/midi_output.h"
#include "engine/note_release.h"
#include "engine/tick_guard.h"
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
}  // namespace tarvel

extern "C" void FlushArpNoteBuffer_in_dll() {
  using namespace tarvel;
  // Waits for a running tick: the window changes a channel right after the
  // flush, and these note-offs must go out on the old one.
  TickGuardLock guard;
  flush_objects();
}

extern "C" void flush_and_set_channel_in_dll(int32_t object, int32_t channel) {
  using namespace tarvel;
  if (object < 0 || object >= kObjectCount) return;
  TickGuardLock guard;
  flush_objects();
  arp_object_records()[object].channel = channel;
}

extern "C" int32_t reset_devices_in_dll() {
  using namespace tarvel;
  for (int32_t channel = 0; channel < kChannelCount; ++channel) {
    for (const NeutralMessage& m : kNeutralMessages) {
      send_short(m.status + channel, m.data1, m.data2);
    }
  }
  return kChannelCount;
}
