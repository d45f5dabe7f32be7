// An engine played offline: input messages and tempo changes go in at their
// times on the host's clock, between the engine's own 2 ms clock steps, as
// fast as the steps compute; what the engine sends comes back with the time
// each message falls due. The engine is the one the window program plays;
// only its host differs.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "platform/offline/offline_host.h"

namespace tarvel::offline {

struct TimedInput {
  int64_t time_us;   // from the start of the render
  uint32_t message;  // a channel message as the input port delivers it
};

struct TimedTempo {
  int64_t time_us;
  int16_t tempo_x100;  // within the engine's range
};

struct RenderInput {
  std::vector<TimedInput> messages;  // by time
  std::vector<TimedTempo> tempos;    // by time; a tempo goes in before the
                                     // messages of its time
  int64_t end_us = 0;                // Stop is pressed here (or after the
                                     // last message, if later)
};

// Plays input through engine (built on host, with its settings in its
// records) from its start to Stop, and leaves it cleaned up. The ports are
// the host's; the engine runs on its own tempo (sync internal). The result
// holds every message sent, its time from the start of the render; every
// note it starts ends in it.
std::vector<OfflineHost::Sent> render(Engine& engine, OfflineHost& host,
                                      const RenderInput& input);

}  // namespace tarvel::offline
