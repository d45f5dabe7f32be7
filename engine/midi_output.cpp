#include "engine/midi_output.h"

#include "engine/records.h"
#include "platform/midi_protocol.h"
#include "platform/platform.h"

namespace tarvel {
namespace {

thread_local int64_t send_due_us = kSendNow;

}  // namespace

void send_message(uint32_t message) noexcept {
  const MidiOutHandle out = dll_data_record().midi_out.load();
  if (!out) return;
  if (send_due_us == kSendNow) {
    platform::midi_out_short_msg(out, message);
  } else {
    platform::midi_out_short_msg_due(out, message, send_due_us);
  }
}

void send_short(int32_t status, int32_t data1, int32_t data2) noexcept {
  send_message(static_cast<uint32_t>(status & 0xFF) |
               static_cast<uint32_t>(data1 & 0xFF) << 8 |
               static_cast<uint32_t>(data2 & 0xFF) << 16);
}

void send_note_off(int32_t channel, int32_t key) noexcept {
  send_short(kNoteOn + channel, key, 0);
}

void send_program_change(DllData& data, int32_t program) noexcept {
  data.program = static_cast<int16_t>(program);
  send_short(kProgramChange + (data.last_channel.load() & kChannelMask),
             program, 0);
}

ScopedSendTime::ScopedSendTime() noexcept : outer_(send_due_us) {}

ScopedSendTime::~ScopedSendTime() {
  send_due_us = outer_;
}

void ScopedSendTime::set(int64_t due_us) noexcept {
  send_due_us = due_us;
}

}  // namespace tarvel
