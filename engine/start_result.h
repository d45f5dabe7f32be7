// What an engine's start answers (Engine::start, and init_func_in_dll as
// its number). A start ends at the first part that fails and names it; a
// port that does not open is no failure (the window is asked to show MIDI
// Setup instead).
#pragma once

#include <cstdint>

namespace tarvel {

enum class StartResult : int32_t {
  kOk = 0,
  kOutListFailed = 4,    // the output device list could not be allocated
  kInListFailed = 6,     // the input device list could not be allocated
  kTimerCapsFailed = 7,  // the timer's capabilities could not be read
  kTimerFailed = 8,      // the periodic timer could not be started
};

}  // namespace tarvel
