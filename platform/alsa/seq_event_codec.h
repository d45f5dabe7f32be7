// Short MIDI messages to and from ALSA sequencer events. A sequencer event
// carries its values in fields, not bytes; an event whose fields do not fit
// the message's bytes (a key of 200, channel 17) gives no message, so every
// message built from one is well-formed.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>

namespace tarvel::system {

// Fills the event's type and data for the message; false for what a short
// message cannot carry (the event is then left as it was).
bool short_message_to_event(uint32_t message, snd_seq_event_t& event) noexcept;

// The short message an event carries; 0 for events that carry none
// (system announcements, SysEx, subscriptions) and for fields out of range.
uint32_t event_to_short_message(const snd_seq_event_t& event) noexcept;

}  // namespace tarvel::system
