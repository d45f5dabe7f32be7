// All three threads at once, for ThreadSanitizer: an input thread plays
// random notes, pedal and clock traffic; the timer thread runs the clock;
// the window thread changes settings, starts, stops, flushes and resets the
// devices. The held-note lists stay valid throughout, and after the final
// flush every note-on that went out has had its note-off.
//
// MIDI Thru stays off: with it on, notes passed through while stopped are
// the keyboard's to end, and a full queue may drop their note-offs, which
// would say nothing about the engine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "engine/tick_guard.h"
#include "tests/engine/runtime/engine_fixture.h"

namespace tarvel::testing {
namespace {

// The lists' invariants; the caller holds the tick guard.
std::string broken_invariant(const ArpObject* objects) {
  for (int k = 0; k < kObjectCount; ++k) {
    const ArpObject& o = objects[k];
    if (o.note_count < 0 || o.note_count > kMaxNotes) return "note_count";
    if (o.note_count > 0 && (o.position < 0 || o.position >= o.note_count)) {
      return "position";
    }
    std::set<int> keys;
    for (int i = 0; i < o.note_count; ++i) {
      if (!keys.insert(o.notes[i].note).second) return "duplicate key";
    }
  }
  return {};
}

// Counts sounding notes per channel and key, as a note tracker does: a
// note-off for a key that is not sounding changes nothing.
std::map<std::pair<int, int>, int> sounding_after(
    const std::vector<uint32_t>& messages) {
  std::map<std::pair<int, int>, int> sounding;
  for (uint32_t m : messages) {
    const int status = m & 0xFF, key = (m >> 8) & 0xFF, vel = (m >> 16) & 0xFF;
    const int kind = status & 0xF0;
    if (kind != 0x80 && kind != 0x90) continue;
    int& count = sounding[{status & 0x0F, key}];
    if (kind == 0x90 && vel != 0) {
      ++count;
    } else if (count > 0) {
      --count;
    }
  }
  std::erase_if(sounding, [](const auto& entry) { return entry.second == 0; });
  return sounding;
}

double stress_seconds() {
  const char* text = std::getenv("STRESS_SECONDS");
  return text ? std::atof(text) : 3.0;
}

class Stress : public EngineTest {};

TEST_F(Stress, ThreeThreadsKeepTheListsValidAndLeaveNoNoteSounding) {
  data.midi_thru = 0;
  ASSERT_EQ(start(kOutIndex, kInIndex, kInIndex), 0);  // sync on the input
  data.stopped = 0;

  std::atomic<bool> input_done{false};
  std::atomic<bool> window_done{false};
  std::atomic<bool> timer_done{false};
  std::atomic<int> timer_calls{0};
  std::string broken;
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration<double>(stress_seconds());

  std::thread timer([&] {
    while (!timer_done) {
      timer_calls += backend.run_ms(1);
      engine.parts().tick_guard.acquire();
      if (broken.empty()) broken = broken_invariant(objects);
      engine.parts().tick_guard.release();
    }
  });

  std::thread input([&] {
    std::mt19937 random(1);
    std::set<std::pair<int, int>> down;
    auto pick = [&](int n) {
      return static_cast<int>(random() % static_cast<unsigned>(n));
    };
    while (std::chrono::steady_clock::now() < until) {
      const int channel = pick(5);
      const int key = 36 + pick(40);
      switch (pick(10)) {
        case 0:
        case 1:
        case 2:
          backend.inject(kInId, msg(0x90 + channel, key, 1 + pick(127)));
          down.insert({channel, key});
          break;
        case 3:
        case 4:
          if (!down.empty()) {
            auto it = down.begin();
            std::advance(it, pick(static_cast<int>(down.size())));
            backend.inject(kInId,
                           msg(pick(2) ? 0x80 + it->first : 0x90 + it->first,
                               it->second, 0));
            down.erase(it);
          }
          break;
        case 5:
          backend.inject(kInId, msg(0xB0 + channel, 64, pick(2) ? 127 : 0));
          break;
        case 6:
        case 7: backend.inject(kInId, msg(0xF8)); break;
        case 8: {
          const uint8_t kinds[] = {0xFA, 0xFB, 0xFC, 0xF2};
          const uint8_t kind = kinds[pick(4)];
          backend.inject(kInId, msg(kind, pick(128), pick(4)));
          break;
        }
        default: backend.inject(kInId, msg(0xB0 + channel, 7, pick(128)));
      }
      if (pick(8) == 0) std::this_thread::yield();
    }
    for (const auto& [channel, key] : down) {
      backend.inject(kInId, msg(0x80 + channel, key, 0));
    }
    input_done = true;
  });

  std::thread window([&] {
    std::mt19937 random(2);
    auto pick = [&](int n) {
      return static_cast<int>(random() % static_cast<unsigned>(n));
    };
    while (!input_done) {
      ArpObject& o = objects[pick(kObjectCount)];
      switch (pick(16)) {
        case 0: o.pattern = pick(7); break;
        case 1: o.octaves = pick(4); break;
        case 2: o.length_mode = pick(3); break;
        case 3: o.use_32 = pick(2); break;
        case 4: o.use_8 = pick(2); break;
        case 5: o.use_16 = pick(2); break;
        case 6: o.transpose = pick(199) - 99; break;
        case 7: o.crescendo = pick(199) - 99; break;
        case 8:
          o.on_restarts = pick(2);
          o.off_restarts = pick(2);
          break;
        case 9:
          data.quantize = static_cast<int16_t>(pick(2));
          data.sustain_pedal = static_cast<int16_t>(pick(2));
          break;
        case 10: set_tempo(data, 2500 + pick(22501)); break;
        case 11:  // Start
          data.stopped = 0;
          break;
        case 12:  // Stop
          data.stopped = 1;
          engine.flush();
          break;
        case 13:
          engine.flush();
          engine.reset_devices();
          break;
        case 14:  // Sync Source
          if (!data.external_sync && !data.stopped) {
            data.stopped = 1;
            engine.flush();
          }
          data.external_sync = static_cast<uint8_t>(pick(2));
          break;
        default: o.played = 0;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    window_done = true;
  });

  input.join();
  window.join();
  // The window closes: Internal, stopped, flushed.
  data.external_sync = 0;
  data.stopped = 1;
  engine.flush();
  timer_done = true;
  timer.join();
  engine.flush();

  EXPECT_EQ(broken, "");
  EXPECT_GT(timer_calls.load(), 0);
  const auto messages = backend.sent_messages();
  int notes_on = 0;
  for (uint32_t m : messages) {
    if (ShortMessage(m).is_note_on()) ++notes_on;
  }
  EXPECT_GT(notes_on, 100);
  const auto sounding = sounding_after(messages);
  EXPECT_TRUE(sounding.empty())
      << sounding.size() << " notes left sounding, first channel "
      << sounding.begin()->first.first << " key "
      << sounding.begin()->first.second;
}

}  // namespace
}  // namespace tarvel::testing
