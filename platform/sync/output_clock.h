// A back-end's clock as the world outside hears it: where the program's
// clock stands by the wall clock, and how long after its due time a
// message leaves our port. An outside clock that runs on the wall clock (an
// Ableton Link session) maps its times through this, so that each message
// falls due at the session's beat time of the moment it leaves.
#pragma once

#include <cstdint>

namespace tarvel {

struct OutputClock {
  // The program's clock now, in microseconds, on any thread and never
  // blocking; on JACK's process thread the cycle's first frame (the
  // moment the cycle began), not the cycle's end that the engine's timer
  // reads there.
  int64_t (*now_us)(const void* context) noexcept = nullptr;
  // From a message's due time to its leaving our port for the sound: a
  // queue's constant latency, the JACK ports' playback latency. nullptr
  // for none. Any thread, never blocking.
  int64_t (*latency_us)(const void* context) noexcept = nullptr;
  const void* context = nullptr;

  int64_t now() const noexcept { return now_us(context); }
  int64_t latency() const noexcept {
    return latency_us ? latency_us(context) : 0;
  }
};

}  // namespace tarvel
