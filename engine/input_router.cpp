#include "engine/input_router.h"

#include "engine/engine.h"
#include "engine/midi_output.h"
#include "platform/midi_protocol.h"

namespace tarvel {
namespace {

inline constexpr uint8_t kPedalUpMax = 64;  // 0..64 up, 65..127 down

constexpr uint8_t kind_of(uint8_t status) noexcept {
  return status & kKindMask;
}

bool any_object_on(int32_t channel, const ArpObject* objects) noexcept {
  for (int k = 0; k < kObjectCount; ++k) {
    if (objects[k].channel == channel) return true;
  }
  return false;
}

void take_note_on(ArpObject& object, DllData& data, uint8_t channel,
                  uint8_t key, uint8_t velocity) noexcept {
  data.last_channel = channel;
  if (object.find_note(static_cast<int8_t>(key)) != -1) return;
  object.add_note(static_cast<int8_t>(key), static_cast<int8_t>(velocity));
  if (object.on_restarts) object.restart_pattern();
}

void take_note_off(Engine& engine, ArpObject& object, uint8_t status,
                   uint8_t key) noexcept {
  const DllData& data = engine.data();
  const int32_t i = object.find_note(static_cast<int8_t>(key));
  if (i == -1) {
    send_short(engine, status, key, 0);
  } else if (data.sustain_pedal && object.pedal_down == 1) {
    object.set_released(i, 1);
  } else {
    if (object.get_off_tick(i) != kNoOffTick) {
      send_short(engine, status, object.get_out_note(i), 0);
    }
    object.remove_note(static_cast<int8_t>(key));
    if (object.off_restarts) object.restart_pattern();
  }
  if (object.is_empty()) object.reset_object();
}

// Pedal up: every entry the pedal held gets its note-off and goes.
void release_held_over(Engine& engine, ArpObject& object,
                       int32_t channel) noexcept {
  for (;;) {
    int32_t marked = -1;
    for (int32_t i = 0; i < object.get_count(); ++i) {
      if (object.get_released(i) == 1) {
        marked = i;
        break;
      }
    }
    if (marked == -1) return;
    send_note_off(engine, channel, object.get_out_note(marked));
    object.remove_at(marked);
  }
}

void take_other(Engine& engine, ArpObject& object, uint8_t status,
                uint8_t data1, uint8_t data2) noexcept {
  const DllData& data = engine.data();
  const bool pedal = data.sustain_pedal && kind_of(status) == kControlChange &&
                     data1 == kSustainController;
  if (!pedal) {
    if (data.midi_thru) send_short(engine, status, data1, data2);
    return;
  }
  if (data2 > kPedalUpMax) {
    object.pedal_down = 1;
  } else {
    object.pedal_down = 0;
    release_held_over(engine, object, object.channel);
  }
}

}  // namespace

bool is_note_on(uint8_t status, uint8_t data2) noexcept {
  return kind_of(status) == kNoteOn && data2 != 0;
}

bool is_note_off(uint8_t status, uint8_t data2) noexcept {
  return kind_of(status) == kNoteOff ||
         (kind_of(status) == kNoteOn && data2 == 0);
}

void route_message(Engine& engine, uint32_t message) noexcept {
  const auto status = static_cast<uint8_t>(message);
  const auto channel = static_cast<uint8_t>(status & kChannelMask);
  const auto data1 = static_cast<uint8_t>(message >> 8);
  const auto data2 = static_cast<uint8_t>(message >> 16);
  DllData& data = engine.data();
  ArpObject* objects = engine.objects();

  if (data.midi_thru && !any_object_on(channel, objects)) {
    send_message(engine, message);
    return;
  }
  if (is_note_on(status, data2)) {
    for (int k = 0; k < kObjectCount; ++k) {
      if (objects[k].channel != channel) continue;
      take_note_on(objects[k], data, channel, data1, data2);
    }
    return;
  }
  if (is_note_off(status, data2)) {
    for (int k = 0; k < kObjectCount; ++k) {
      if (objects[k].channel != channel) continue;
      take_note_off(engine, objects[k], status, data1);
    }
    return;
  }
  // Every other channel message, from key pressure to pitch bend.
  if (status >= kPolyPressure && status < kSystemExclusive) {
    for (int k = 0; k < kObjectCount; ++k) {
      if (objects[k].channel != channel) continue;
      take_other(engine, objects[k], status, data1, data2);
    }
  }
}

}  // namespace tarvel
