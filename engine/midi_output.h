// Everything the engine sends goes through here.
//
// Timing: sends made by the timer thread while it processes a tick carry
// that tick's due time, the moment the tempo clock crossed the tick (see
// tick_scheduler.cpp), and go out through midi_out_short_msg_due, so the
// platform delivers them on a steady grid however late the timer thread ran.
// The timer thread sets that time with ScopedSendTime. Sends from any other
// thread (the flush, reset_devices_in_dll, the echo of sync messages in the
// input threads) go out at once with midi_out_short_msg; the platform keeps
// every message behind those sent before it, so no note-off overtakes its
// note-on.
#pragma once

#include <cstdint>

namespace tarvel {

struct DllData;

inline constexpr int64_t kSendNow = -1;

// Builds a message from three bytes (the low 8 bits of each) and sends it to
// the open output port; nothing is sent while no port is open. Any thread.
void send_short(int32_t status, int32_t data1, int32_t data2) noexcept;

// Sends a received message unchanged. Any thread.
void send_message(uint32_t message) noexcept;

// Sends a note-off as the engine does: Note On, velocity 0.
void send_note_off(int32_t channel, int32_t key) noexcept;

// The menu's program change: program is stored, then sent on the channel
// of last_channel (its low four bits, so that a value from a file still
// makes a program change), behind everything sent before it. Window thread.
void send_program_change(DllData& data, int32_t program) noexcept;

// The due time of the current thread's sends, in microseconds of
// platform::clock_us(), or kSendNow. Timer thread only.
class ScopedSendTime {
 public:
  ScopedSendTime() noexcept;
  ~ScopedSendTime();
  ScopedSendTime(const ScopedSendTime&) = delete;
  ScopedSendTime& operator=(const ScopedSendTime&) = delete;

  void set(int64_t due_us) noexcept;

 private:
  int64_t outer_;
};

}  // namespace tarvel
