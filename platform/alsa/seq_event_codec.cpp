/*
 * Translates in both directions with a switch on the kind of message: on the status byte when
 * filling an event, on the event's type when building a message. Toward an event, the bytes are
 * unpacked, cut to seven bits and written into fields, with fourteen-bit values joined and pitch
 * bend shifted to a signed range. Toward a message, the fields pass a range check before the
 * packing helpers see them, because those mask silently and would turn a bad value into a
 * different, valid one. No state is kept between calls.
 */
#include "platform/alsa/seq_event_codec.h"

#include "platform/midi_protocol.h"

namespace tarvel::system {
namespace {

// The data bytes keep their low seven bits.
constexpr uint32_t pack(unsigned status, unsigned data1 = 0,
                        unsigned data2 = 0) noexcept {
  return ShortMessage::make(static_cast<uint8_t>(status),
                            static_cast<uint8_t>(data1 & kDataMax),
                            static_cast<uint8_t>(data2 & kDataMax))
      .packed();
}

// Fourteen-bit values travel least significant seven bits first.
constexpr uint32_t pack14(unsigned status, unsigned value) noexcept {
  // Splits 8192 into 0 and 64, and 261 into 5 and 2. Bits above the fourteenth are lost here, so
  // callers test the value with is_data14 first.
  return pack(status, value & kDataMax, (value >> 7) & kDataMax);
}

// An event whose fields do not fit the message's bytes carries none: it is
// refused whole, as malformed input is, never repaired by masking.
constexpr uint32_t kRefused = 0;
// Takes a long so that a field is judged before it is narrowed: 200 fails here, where the mask in
// pack would have made it 72.
constexpr bool is_data(long value) noexcept {
  return value >= 0 && value <= kDataMax;
}
// The limit is 16383, which is both data bytes at 127: 127 + 127 * 128.
constexpr bool is_data14(long value) noexcept {
  return value >= 0 && value <= 0x3FFF;
}

uint32_t channel_message(unsigned status, unsigned channel, long data1,
                         long data2 = 0) noexcept {
  // The channel is tested before it is ORed into the status: 16 ORed into a note-off's 0x80 would
  // give 0x90, a note-on.
  if (channel >= unsigned{kChannelCount} || !is_data(data1) || !is_data(data2))
    return kRefused;
  return pack(status | channel, static_cast<unsigned>(data1),
              static_cast<unsigned>(data2));
}

// Serves key pressure as well as note-on and note-off, since ALSA keeps the pressure in the
// velocity field.
uint32_t note_message(unsigned status, const snd_seq_ev_note_t& note) noexcept {
  return channel_message(status, note.channel, note.note, note.velocity);
}

uint32_t system_message(unsigned status, long data) noexcept {
  return is_data(data) ? pack(status, static_cast<unsigned>(data)) : kRefused;
}

}  // namespace

bool short_message_to_event(uint32_t message, snd_seq_event_t& event) noexcept {
  uint8_t bytes[3];
  // A length of 0 means there is no message to translate; the event has not been touched yet.
  if (unpack_short_message(message, bytes) == 0) return false;
  const uint8_t status = bytes[0];
  const uint8_t channel = status & kChannelMask;
  const int data1 = bytes[1] & kDataMax;
  const int data2 = bytes[2] & kDataMax;
  // Channel messages are sorted out first, by the upper half of the status. System messages match
  // none of these kinds and go on to the second switch.
  switch (status & kKindMask) {
    case kNoteOff:
      snd_seq_ev_set_noteoff(&event, channel, data1, data2);
      return true;
    case kNoteOn:
      snd_seq_ev_set_noteon(&event, channel, data1, data2);
      return true;
    case kPolyPressure:
      snd_seq_ev_set_keypress(&event, channel, data1, data2);
      return true;
    case kControlChange:
      snd_seq_ev_set_controller(&event, channel, data1, data2);
      return true;
    case kProgramChange:
      snd_seq_ev_set_pgmchange(&event, channel, data1);
      return true;
    case kChannelPressure:
      snd_seq_ev_set_chanpress(&event, channel, data1);
      return true;
    case kPitchBend:
      // ALSA counts pitch bend from the centre, MIDI from the bottom: bytes 0 and 64 join to 8192,
      // which becomes 0, and bytes 0 and 0 become -8192.
      snd_seq_ev_set_pitchbend(&event, channel,
                               (data1 | (data2 << 7)) - kPitchBendCentre);
      return true;
    default: break;
  }
  // The channel macros above mark the event as fixed-length themselves; the system events below
  // are filled in by hand, so it is done here for them.
  snd_seq_ev_set_fixed(&event);
  // Compares the whole status, because in a system message the low four bits select the message
  // and are no channel.
  switch (status) {
    case kTimeCodeQuarterFrame:
      event.type = SND_SEQ_EVENT_QFRAME;
      event.data.control.value = data1;
      return true;
    case kSongPosition:
      event.type = SND_SEQ_EVENT_SONGPOS;
      // The low byte comes first: 5 and 2 give 5 + 2 * 128 = 261.
      event.data.control.value = data1 | (data2 << 7);
      return true;
    case kSongSelect:
      event.type = SND_SEQ_EVENT_SONGSEL;
      event.data.control.value = data1;
      return true;
    case kTuneRequest: event.type = SND_SEQ_EVENT_TUNE_REQUEST; return true;
    case kTimingClock: event.type = SND_SEQ_EVENT_CLOCK; return true;
    case kStart: event.type = SND_SEQ_EVENT_START; return true;
    case kContinue: event.type = SND_SEQ_EVENT_CONTINUE; return true;
    case kStop: event.type = SND_SEQ_EVENT_STOP; return true;
    case kActiveSensing: event.type = SND_SEQ_EVENT_SENSING; return true;
    case kSystemReset: event.type = SND_SEQ_EVENT_RESET; return true;
    default: return false;
  }
}

uint32_t event_to_short_message(const snd_seq_event_t& event) noexcept {
  // Both references view the same union, and the event's type decides which one is meaningful, so
  // each case must read only the one that belongs to its type.
  const snd_seq_ev_note_t& note = event.data.note;
  const snd_seq_ev_ctrl_t& control = event.data.control;
  switch (event.type) {
    case SND_SEQ_EVENT_NOTEOFF: return note_message(kNoteOff, note);
    case SND_SEQ_EVENT_NOTEON: return note_message(kNoteOn, note);
    case SND_SEQ_EVENT_KEYPRESS: return note_message(kPolyPressure, note);
    case SND_SEQ_EVENT_CONTROLLER:
      return is_data(control.param)
                 ? channel_message(kControlChange, control.channel,
                                   control.param, control.value)
                 : kRefused;
    case SND_SEQ_EVENT_PGMCHANGE:
      return channel_message(kProgramChange, control.channel, control.value);
    case SND_SEQ_EVENT_CHANPRESS:
      return channel_message(kChannelPressure, control.channel, control.value);
    case SND_SEQ_EVENT_PITCHBEND: {
      // Undoes the shift made for events: -8192 becomes 0 and 8191 becomes 16383, while 8192 would
      // become 16384 and is refused below.
      const long value = static_cast<long>(control.value) + kPitchBendCentre;
      // The channel is tested here because pack14 does no checking and this case does not go
      // through channel_message.
      if (control.channel >= unsigned{kChannelCount} || !is_data14(value))
        return kRefused;
      return pack14(kPitchBend | control.channel, static_cast<unsigned>(value));
    }
    case SND_SEQ_EVENT_QFRAME:
      return system_message(kTimeCodeQuarterFrame, control.value);
    case SND_SEQ_EVENT_SONGPOS:
      return is_data14(control.value)
                 ? pack14(kSongPosition, static_cast<unsigned>(control.value))
                 : kRefused;
    case SND_SEQ_EVENT_SONGSEL:
      return system_message(kSongSelect, control.value);
    // From here on the messages have no data bytes, so the event's fields are not looked at.
    case SND_SEQ_EVENT_TUNE_REQUEST: return pack(kTuneRequest);
    case SND_SEQ_EVENT_CLOCK: return pack(kTimingClock);
    case SND_SEQ_EVENT_START: return pack(kStart);
    case SND_SEQ_EVENT_CONTINUE: return pack(kContinue);
    case SND_SEQ_EVENT_STOP: return pack(kStop);
    case SND_SEQ_EVENT_SENSING: return pack(kActiveSensing);
    case SND_SEQ_EVENT_RESET: return pack(kSystemReset);
    default: return kRefused;
  }
}

}  // namespace tarvel::system
