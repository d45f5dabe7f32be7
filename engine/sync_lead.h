// What leads the engine's tempo, as the timer thread last found it, for the
// window's tempo display (sync_exports.h), and whether the engine sends
// MIDI clock. Each field is written whole by one thread and read by any.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarvel {

struct SyncLeadCell {
  // Written by the timer thread at every timer call.
  std::atomic<int32_t> leader{0};
  std::atomic<int32_t> tempo_x100{0};
  std::atomic<int32_t> rolling{0};
  // Written by the window thread.
  std::atomic<bool> send_midi_clock{false};
};

}  // namespace tarvel
