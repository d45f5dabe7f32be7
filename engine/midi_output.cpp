#include "engine/midi_output.h"

#include "engine/engine.h"
#include "platform/midi_protocol.h"
#include "platform/real_time_thread_local.h"

namespace tarvel {
namespace {

// Per thread: a flush on the window thread sends at once while the timer
// thread sends the same engine's tick at its due time.
TARVEL_REAL_TIME_THREAD_LOCAL ScopedSendTime::Due send_due;

}  // namespace

void send_message(EngineParts& parts, uint32_t message) noexcept {
  const MidiOutHandle out = parts.data.midi_out.load();
  if (!out) return;
  const int64_t due_us = send_due.parts == &parts ? send_due.due_us : kSendNow;
  parts.host->send(out, message, due_us);
}

void send_short(EngineParts& parts, int32_t status, int32_t data1,
                int32_t data2) noexcept {
  // Each value is taken as its low byte, as a byte on the wire.
  send_message(parts, ShortMessage::make(static_cast<uint8_t>(status),
                                         static_cast<uint8_t>(data1),
                                         static_cast<uint8_t>(data2))
                          .packed());
}

void send_note_off(EngineParts& parts, int32_t channel, int32_t key) noexcept {
  send_short(parts, kNoteOn + channel, key, 0);
}

void Engine::send_program_change(int32_t program) noexcept {
  data_.program = static_cast<int16_t>(program);
  send_short(parts_,
             kProgramChange + (data_.last_channel.load() & kChannelMask),
             program, 0);
}

ScopedSendTime::ScopedSendTime(const EngineParts& parts) noexcept
    : outer_(send_due) {
  send_due = Due{&parts, kSendNow};
}

ScopedSendTime::~ScopedSendTime() {
  send_due = outer_;
}

void ScopedSendTime::set(int64_t due_us) noexcept {
  send_due.due_us = due_us;
}

}  // namespace tarvel
