// Everything an engine sends goes through here, to its host.
//
// Timing: sends made by the timer thread while it processes a tick carry
// that tick's due time, the moment the tempo clock crossed the tick (see
// tick_scheduler.cpp), so the host delivers them on a steady grid however
// late the timer thread ran. The timer thread sets that time with
// ScopedSendTime. Sends from any other thread (the flush, reset_devices, the
// echo of sync messages in the input threads) go out at once (kSendNow); the
// host keeps every message behind those sent before it, so no note-off
// overtakes its note-on.
#pragma once

#include <cstdint>

#include "platform/engine_host.h"

namespace tarvel {

struct EngineParts;

// Builds a message from three bytes (the low 8 bits of each) and sends it to
// the engine's open output port; nothing is sent while no port is open. Any
// thread.
void send_short(EngineParts& parts, int32_t status, int32_t data1,
                int32_t data2) noexcept;

// Sends a received message unchanged. Any thread.
void send_message(EngineParts& parts, uint32_t message) noexcept;

// Sends a note-off as the engine does: Note On, velocity 0.
void send_note_off(EngineParts& parts, int32_t channel, int32_t key) noexcept;

// The due time of the current thread's sends for one engine, in
// microseconds of the host's now_us(), or kSendNow; sends of any other
// engine on this thread stay at once. Timer thread only.
class ScopedSendTime {
 public:
  explicit ScopedSendTime(const EngineParts& parts) noexcept;
  ~ScopedSendTime();
  ScopedSendTime(const ScopedSendTime&) = delete;
  ScopedSendTime& operator=(const ScopedSendTime&) = delete;

  void set(int64_t due_us) noexcept;

  struct Due {
    const EngineParts* parts = nullptr;
    int64_t due_us = kSendNow;
  };

 private:
  Due outer_;
};

}  // namespace tarvel
