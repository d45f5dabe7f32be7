/*
 * Gives the engine's sends a time and hands them to record(), on a clock that stands still between
 * the driver's calls. A message must pass the handle check and the sounding-note filter before
 * send_at() puts it in order; resolve_sounding() joins the same path at send_at(). The device
 * calls know one id, 0.
 */
#include "platform/offline/virtual_clock_host.h"

#include <cstring>

namespace tarvel::offline {
namespace {

// The host's one device of each kind, and the handles of its ports.
constexpr const char* kOutName = "Offline render";
constexpr const char* kInName = "MIDI file";
// Neither is null, so an opened port differs from the nullptr of a failed open.
MidiOutHandle const kOut =
    reinterpret_cast<MidiOutHandle>(static_cast<uintptr_t>(0x10));
MidiInHandle const kIn =
    reinterpret_cast<MidiInHandle>(static_cast<uintptr_t>(0x20));

template <typename Caps>
MmResult name_device(int32_t id, Caps* caps, const char* name) noexcept {
  if (id != 0) return kMmBadDeviceId;
  *caps = Caps{};
  // The cleared struct and the size less one keep the name terminated: 127 of the 128 bytes can be
  // written.
  std::strncpy(caps->product_name, name, sizeof caps->product_name - 1);
  return kMmNoError;
}

}  // namespace

void VirtualClockHost::send(MidiOutHandle out, uint32_t message,
                            int64_t due_us) noexcept {
  if (out != kOut) return;
  // As a live port does: a note-off that would end nothing stays back.
  if (!sounding_.passes(message)) return;
  sounding_.record(message);
  send_at(due_us == kSendNow ? now_us_ : due_us, message);
}

void VirtualClockHost::send_at(int64_t due_us, uint32_t message) noexcept {
  // With 5000 sent last, a message due at 3000 is recorded at 5000. So the note-offs of
  // resolve_sounding() never precede a message already sent ahead of now.
  if (due_us < last_sent_us_) due_us = last_sent_us_;
  last_sent_us_ = due_us;
  record(due_us, message);
}

void VirtualClockHost::resolve_sounding() noexcept {
  uint32_t message = 0;
  while (sounding_.next_resolving(message)) {
    // Noted as in send(), so that sounding_ has this one as ended before it is asked for the next.
    sounding_.record(message);
    send_at(now_us_, message);
  }
}

MmResult VirtualClockHost::out_device_caps(int32_t id,
                                           MidiOutCaps* caps) noexcept {
  return name_device(id, caps, kOutName);
}

MmResult VirtualClockHost::in_device_caps(int32_t id,
                                          MidiInCaps* caps) noexcept {
  return name_device(id, caps, kInName);
}

MmResult VirtualClockHost::open_output(int32_t id,
                                       MidiOutHandle* out) noexcept {
  *out = id == 0 ? kOut : nullptr;
  return id == 0 ? kMmNoError : kMmBadDeviceId;
}

MmResult VirtualClockHost::open_input(int32_t id, InputRole, EngineCallbacks&,
                                      MidiInHandle* in) noexcept {
  *in = id == 0 ? kIn : nullptr;
  return id == 0 ? kMmNoError : kMmBadDeviceId;
}

MmResult VirtualClockHost::timer_caps(TimeCaps* caps) noexcept {
  *caps = TimeCaps{1, 1000};
  return kMmNoError;
}

}  // namespace tarvel::offline
