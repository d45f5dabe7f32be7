// What becomes of every message from the input port. Engine::on_midi_in
// queues channel messages and hands clock messages to the sync handling;
// route_message, on the timer thread, gives the queued messages to the
// objects or to the output.
#pragma once

#include <cstdint>

namespace tarvel {

struct EngineParts;

// Routes one received channel message. Timer thread, tick guard held.
void route_message(EngineParts& parts, uint32_t message) noexcept;

}  // namespace tarvel
