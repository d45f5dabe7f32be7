/*
 * Sorts each incoming message by its channel to the objects set to that channel, or echoes it
 * unchanged when MIDI Thru is on and no object is there. Note-ons add entries to an object;
 * note-offs remove them, or only mark them while the pedal is down. The pedal's release later
 * sends note-offs for the marked entries and removes them, so pedal_down and the released marks
 * carry state from one message to the next.
 */
#include "engine/input_router.h"

#include "engine/engine_parts.h"
#include "engine/midi_output.h"
#include "platform/midi_protocol.h"

namespace tarvel {
namespace {

inline constexpr uint8_t kPedalUpMax = 64;  // 0..64 up, 65..127 down

bool any_object_on(int32_t channel, const ArpObject* objects) noexcept {
  for (int k = 0; k < kObjectCount; ++k) {
    if (objects[k].channel == channel) return true;
  }
  return false;
}

void take_note_on(ArpObject& object, DllData& data, uint8_t channel,
                  uint8_t key, uint8_t velocity) noexcept {
  data.last_channel = channel;
  // A key already held keeps its one entry: no second entry, no restart.
  if (object.find_note(static_cast<int8_t>(key)) != -1) return;
  object.add_note(static_cast<int8_t>(key), static_cast<int8_t>(velocity));
  if (object.on_restarts) object.restart_pattern();
}

void take_note_off(EngineParts& parts, ArpObject& object, uint8_t status,
                   uint8_t key) noexcept {
  const DllData& data = parts.data;
  const int32_t i = object.find_note(static_cast<int8_t>(key));
  if (i == -1) {
    // No entry has this key, so the off passes through; velocity 0 makes it an off even under a
    // note-on status.
    send_short(parts, status, key, 0);
  } else if (data.sustain_pedal && object.pedal_down == 1) {
    object.set_released(i, 1);
  } else {
    // With an off tick set, the off names the entry's out note, which can differ from the key. It
    // goes out before remove_note drops the entry that holds it.
    if (object.get_off_tick(i) != kNoOffTick) {
      send_short(parts, status, object.get_out_note(i), 0);
    }
    object.remove_note(static_cast<int8_t>(key));
    if (object.off_restarts) object.restart_pattern();
  }
  if (object.is_empty()) object.reset_object();
}

// Pedal up: every entry the pedal held gets its note-off and goes.
void release_held_over(EngineParts& parts, ArpObject& object,
                       int32_t channel) noexcept {
  for (;;) {
    int32_t marked = -1;
    for (int32_t i = 0; i < object.get_count(); ++i) {
      if (object.get_released(i) == 1) {
        marked = i;
        break;
      }
    }
    // Each removal changes the list, so the search begins again at the first entry until no mark
    // is left.
    if (marked == -1) return;
    send_note_off(parts, channel, object.get_out_note(marked));
    object.remove_at(marked);
  }
}

void take_other(EngineParts& parts, ArpObject& object,
                ShortMessage message) noexcept {
  const DllData& data = parts.data;
  const bool pedal = data.sustain_pedal && message.kind() == kControlChange &&
                     message.data1() == kSustainController;
  // With sustain_pedal set, the pedal controller is consumed here and not echoed, even with MIDI
  // Thru on.
  if (!pedal) {
    if (data.midi_thru)
      send_short(parts, message.status(), message.data1(), message.data2());
    return;
  }
  if (message.data2() > kPedalUpMax) {
    object.pedal_down = 1;
  } else {
    object.pedal_down = 0;
    release_held_over(parts, object, object.channel);
  }
}

}  // namespace

void route_message(EngineParts& parts, uint32_t message) noexcept {
  const ShortMessage received(message);
  const uint8_t status = received.status();
  const uint8_t channel = received.channel();
  const uint8_t data1 = received.data1();
  const uint8_t data2 = received.data2();
  DllData& data = parts.data;
  ArpObject* objects = parts.objects;

  // Without MIDI Thru, a message on a channel no object uses matches nothing below and is dropped.
  if (data.midi_thru && !any_object_on(channel, objects)) {
    send_message(parts, message);
    return;
  }
  if (received.is_note_on()) {
    for (int k = 0; k < kObjectCount; ++k) {
      if (objects[k].channel != channel) continue;
      take_note_on(objects[k], data, channel, data1, data2);
    }
    return;
  }
  if (received.is_note_off()) {
    for (int k = 0; k < kObjectCount; ++k) {
      if (objects[k].channel != channel) continue;
      take_note_off(parts, objects[k], status, data1);
    }
    return;
  }
  // Every other channel message, from key pressure to pitch bend.
  if (received.is_channel_message()) {
    for (int k = 0; k < kObjectCount; ++k) {
      if (objects[k].channel != channel) continue;
      take_other(parts, objects[k], received);
    }
  }
}

}  // namespace tarvel
