// How long each panel's activity light stays lit, kept where the notes are
// made: a light goes on with its object's note and off once the object has
// sent no note for kLightHoldUs. The timer thread runs this on every call
// it gets anyway, so the window is woken only when a light changes, not
// on a timer of its own. Timer thread only.
#pragma once

#include <array>
#include <cstdint>

#include "engine/records.h"

namespace tarvel {

// Five ticks of the window's old 50 ms light timer.
inline constexpr int64_t kLightHoldUs = 250000;

class LightHold {
 public:
  // Object k sent a note-on (its played flag is already set).
  void note(int k) noexcept {
    noted_[k] = true;
    busy_ = true;
  }
  // Lights the objects that sent a note since the last call and puts out
  // (clears played of) those that sent none for kLightHoldUs until now_us.
  // True when a light went on or off.
  bool update(ArpObject* objects, int64_t now_us) noexcept;
  // Every light out, as at the engine's start.
  void clear() noexcept { *this = LightHold{}; }

 private:
  std::array<bool, kObjectCount> noted_{};
  std::array<bool, kObjectCount> lit_{};
  std::array<int64_t, kObjectCount> off_due_us_{};
  // A light is lit or a note is waiting: otherwise update has nothing to
  // look at, which is nearly every call.
  bool busy_ = false;
};

}  // namespace tarvel
