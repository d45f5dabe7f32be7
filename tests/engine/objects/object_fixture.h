// Builds objects in a known state and plays them step by step.
#pragma once

#include <initializer_list>
#include <vector>

#include "engine/records.h"

namespace tarvel::testing {

// A fresh object as the engine builds it, with the given pattern and range.
inline void prepare(ArpObject& object, int32_t pattern, int32_t octaves = 0) {
  object.pattern = pattern;
  object.octaves = octaves;
  object.reset_object();
}

inline void hold(ArpObject& object, std::initializer_list<int> keys,
                 int velocity = 100) {
  for (int key : keys) {
    object.add_note(static_cast<int8_t>(key), static_cast<int8_t>(velocity));
  }
}

inline std::vector<int> held_keys(const ArpObject& object) {
  std::vector<int> keys;
  for (int i = 0; i < object.note_count; ++i)
    keys.push_back(object.notes[i].note);
  return keys;
}

struct Played {
  int key;
  int velocity;
  int length;
};

// Calls next_step on the 8-tick grid until a step comes, as the scheduler
// does, and reports what it played. Steps that draw take random.
inline Played play_one(ArpObject& object, EngineRandom& random) {
  for (;;) {
    const int32_t index = object.next_step(random);
    if (index >= 0) {
      return {object.notes[index].out_note, object.notes[index].out_velocity,
              object.step_length};
    }
  }
}

// For steps whose draws do not matter.
inline Played play_one(ArpObject& object) {
  EngineRandom random;
  return play_one(object, random);
}

inline std::vector<int> play_keys(ArpObject& object, int steps) {
  std::vector<int> keys;
  for (int i = 0; i < steps; ++i) keys.push_back(play_one(object).key);
  return keys;
}

// Every rhythm flag in the table's order: 32, 16T, 16, 8T, 8, 4T, 4.
inline void enable_rhythms(ArpObject& object, const std::vector<int>& ticks) {
  object.use_32 = 0;
  object.use_16t = 0;
  object.use_16 = 0;
  object.use_8t = 0;
  object.use_8 = 0;
  object.use_4t = 0;
  object.use_4 = 0;
  for (int value : ticks) {
    switch (value) {
      case 24: object.use_32 = 1; break;
      case 32: object.use_16t = 1; break;
      case 48: object.use_16 = 1; break;
      case 64: object.use_8t = 1; break;
      case 96: object.use_8 = 1; break;
      case 128: object.use_4t = 1; break;
      case 192: object.use_4 = 1; break;
    }
  }
}

}  // namespace tarvel::testing
