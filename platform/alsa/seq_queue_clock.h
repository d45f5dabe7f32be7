// The clock of an ALSA sequencer queue against CLOCK_MONOTONIC. A running
// queue's real time advances with the kernel's monotonic clock, so one
// offset converts between the two.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>

#include "platform/time_units.h"

namespace tarvel::system {

inline int64_t real_time_us(const snd_seq_real_time_t& time) noexcept {
  return static_cast<int64_t>(time.tv_sec) * kUsPerSecond +
         time.tv_nsec / kNsPerUs;
}

// Negative times become 0, the queue's start.
inline snd_seq_real_time_t to_real_time(int64_t us) noexcept {
  if (us < 0) us = 0;
  snd_seq_real_time_t time;
  time.tv_sec = static_cast<unsigned>(us / kUsPerSecond);
  time.tv_nsec = static_cast<unsigned>(us % kUsPerSecond * kNsPerUs);
  return time;
}

// CLOCK_MONOTONIC minus the running queue's real time, in microseconds:
// from the quickest of a few readings, as a slow one leaves the moment of
// reading uncertain. 0 when the queue cannot be read.
int64_t queue_clock_offset_us(snd_seq_t* seq, int queue) noexcept;

}  // namespace tarvel::system
