// What the tests in the guest share: waiting, the engine host's program,
// and reading the short messages a recorder received.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/timing/rt_clock.h"
#include "tests/alsa/seq_peer.h"

namespace tarvel::test {

inline void pause_ms(int ms) {
  system::sleep_until_us(system::monotonic_us() + ms * 1000);
}

// True as soon as condition() holds, false when it still does not after
// limit_us.
template <typename Condition>
bool eventually(int64_t limit_us, Condition condition) {
  constexpr int kPollMs = 5;
  const int64_t end = system::monotonic_us() + limit_us;
  while (system::monotonic_us() < end) {
    if (condition()) return true;
    pause_ms(kPollMs);
  }
  return condition();
}

// The headless engine host the tests drive; CMake names its path.
inline std::string engine_host_path() {
  const char* path = std::getenv("TARVEL_ENGINE_HOST");
  return path ? path : "tarvel_engine_host";
}

inline int status_of(const Received& r) {
  return r.message & 0xFF;
}
inline int key_of(const Received& r) {
  return (r.message >> 8) & 0x7F;
}
inline int velocity_of(const Received& r) {
  return (r.message >> 16) & 0x7F;
}
inline bool is_note_on(const Received& r, int channel) {
  return status_of(r) == (0x90 | channel) && velocity_of(r) > 0;
}
inline bool is_note_off(const Received& r, int channel) {
  return status_of(r) == (0x80 | channel) ||
         (status_of(r) == (0x90 | channel) && velocity_of(r) == 0);
}

inline std::vector<Received> note_ons(const std::vector<Received>& events,
                                      int channel) {
  std::vector<Received> ons;
  for (const Received& r : events)
    if (is_note_on(r, channel)) ons.push_back(r);
  return ons;
}

// The (channel, key) of every note still on at the end; All Notes Off
// ends a channel's.
inline std::vector<std::pair<int, int>> sounding_after(
    const std::vector<Received>& events) {
  constexpr int kAllNotesOff = 123;
  std::map<std::pair<int, int>, int> on;
  for (const Received& r : events) {
    const int channel = status_of(r) & 0x0F;
    if (is_note_on(r, channel)) ++on[{channel, key_of(r)}];
    if (is_note_off(r, channel)) on[{channel, key_of(r)}] = 0;
    if (status_of(r) == (0xB0 | channel) && key_of(r) == kAllNotesOff)
      for (auto& [note, count] : on)
        if (note.first == channel) count = 0;
  }
  std::vector<std::pair<int, int>> left;
  for (const auto& [note, count] : on)
    if (count > 0) left.push_back(note);
  return left;
}

}  // namespace tarvel::test
