/*
 * Acts as a MIDI system with one output and one input, both under device id 0. Sends are stored in
 * sent_ instead of played, and each is also noted in sounding_, from which resolve_sounding()
 * later draws the messages that end what still sounds. Both paths keep the stored times from going
 * backwards.
 */
#include "platform/offline/offline_host.h"

#include <cstring>

namespace tarvel::offline {
namespace {

// The host's one device of each kind, and the handles of its ports.
constexpr const char* kOutName = "Offline render";
constexpr const char* kInName = "MIDI file";
MidiOutHandle const kOut =
    reinterpret_cast<MidiOutHandle>(static_cast<uintptr_t>(0x10));
MidiInHandle const kIn =
    reinterpret_cast<MidiInHandle>(static_cast<uintptr_t>(0x20));

template <typename Caps>
MmResult name_device(int32_t id, Caps* caps, const char* name) noexcept {
  if (id != 0) return kMmBadDeviceId;
  *caps = Caps{};
  // One byte less than the field is copied into the cleared record, so a long name is cut but
  // still ends in a zero.
  std::strncpy(caps->product_name, name, sizeof caps->product_name - 1);
  return kMmNoError;
}

}  // namespace

void OfflineHost::send(MidiOutHandle out, uint32_t message,
                       int64_t due_us) noexcept {
  if (out != kOut) return;
  // As a live port does: a note-off that would end nothing stays back.
  if (!sounding_.passes(message)) return;
  sounding_.record(message);
  const int64_t due = due_us == kSendNow ? now_us_ : due_us;
  // With the last message stored at 5000, one due at 4000 is stored at 5000 and one due at 6000
  // keeps its time.
  record(
      sent_.empty() || due > sent_.back().time_us ? due : sent_.back().time_us,
      message);
}

void OfflineHost::record(int64_t time_us, uint32_t message) {
  sent_.push_back({time_us, message});
}

void OfflineHost::resolve_sounding() noexcept {
  uint32_t message = 0;
  while (sounding_.next_resolving(message)) {
    sounding_.record(message);
    // Messages may be stored ahead of the clock: at 10000, with the last one at 12000, the ending
    // ones go in at 12000.
    const int64_t last = sent_.empty() ? now_us_ : sent_.back().time_us;
    record(now_us_ > last ? now_us_ : last, message);
  }
}

MmResult OfflineHost::out_device_caps(int32_t id, MidiOutCaps* caps) noexcept {
  return name_device(id, caps, kOutName);
}

MmResult OfflineHost::in_device_caps(int32_t id, MidiInCaps* caps) noexcept {
  return name_device(id, caps, kInName);
}

MmResult OfflineHost::open_output(int32_t id, MidiOutHandle* out) noexcept {
  *out = id == 0 ? kOut : nullptr;
  return id == 0 ? kMmNoError : kMmBadDeviceId;
}

MmResult OfflineHost::open_input(int32_t id, InputRole,
                                 MidiInHandle* in) noexcept {
  *in = id == 0 ? kIn : nullptr;
  return id == 0 ? kMmNoError : kMmBadDeviceId;
}

MmResult OfflineHost::timer_caps(TimeCaps* caps) noexcept {
  *caps = TimeCaps{1, 1000};
  return kMmNoError;
}

}  // namespace tarvel::offline
