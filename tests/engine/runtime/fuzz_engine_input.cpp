// Feeds arbitrary streams of input-port messages, sync-port messages, timer
// calls and window actions through the engine. Nothing may crash, the held-
// note lists stay valid, and with MIDI Thru off every note-on that went out
// has had its note-off once the window stops and flushes.
//
// Input layout: 8 bytes of settings, then operations of 4 bytes each: kind,
// then three data bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "engine/engine.h"
#include "tests/engine/runtime/engine_records.h"
#include "tests/engine/runtime/recording_host.h"

namespace {

using namespace tarvel;
using tarvel::testing::msg;

// A fresh engine on a host of its own for every input: nothing one input
// leaves behind reaches the next.
struct HostedEngine {
  tarvel::testing::RecordingHost host;
  Engine engine{host};
};
std::unique_ptr<HostedEngine> rig;

void check(bool holds) {
  if (!holds) std::abort();
}

void check_lists(const Engine& engine) {
  const ArpObject* objects = engine.objects();
  for (int k = 0; k < kObjectCount; ++k) {
    const ArpObject& o = objects[k];
    check(o.note_count >= 0 && o.note_count <= kMaxNotes);
    if (o.note_count > 0) check(o.position >= 0 && o.position < o.note_count);
    std::set<int> keys;
    for (int i = 0; i < o.note_count; ++i) {
      check(keys.insert(o.notes[i].note).second);
    }
  }
}

void check_every_note_ended() {
  std::map<int, int> sounding;  // channel * 256 + key
  for (uint32_t m : rig->host.sent_messages()) {
    const ShortMessage message(m);
    if (!message.is_note_on() && !message.is_note_off()) continue;
    int& count = sounding[message.channel() * 256 + message.data1()];
    if (message.is_note_on()) {
      ++count;
    } else if (count > 0) {
      --count;
    }
  }
  for (const auto& entry : sounding) check(entry.second == 0);
}

// A freshly started engine with its output and input open.
Engine& start_engine() {
  rig = std::make_unique<HostedEngine>();
  Engine& engine = rig->engine;
  // The same draws for the same input.
  engine.parts().random.seed(1);
  DllData& d = engine.data();
  tarvel::testing::apply_window_defaults(d);
  d.out_device = 1;
  d.in_device = 1;
  check(engine.start() == StartResult::kOk);
  return engine;
}

void apply_settings(Engine& engine, const uint8_t* s) {
  DllData& d = engine.data();
  d.midi_thru = s[0] & 1;
  d.sustain_pedal = s[0] >> 1 & 1;
  d.quantize = s[0] >> 2 & 1;
  d.external_sync = s[0] >> 3 & 1;
  d.sync_is_input = s[0] >> 4 & 1;
  d.stopped = s[0] >> 5 & 1;
  ArpObject* objects = engine.objects();
  for (int k = 0; k < kObjectCount; ++k) {
    ArpObject& o = objects[k];
    const uint8_t a = s[1 + k], b = s[5 + (k & 1)];
    o.channel = (a & 0x1F) > 16 ? kInactiveChannel : (a & 0x0F);
    o.pattern = a >> 5;
    o.length_mode = b & 3;
    o.octaves = b >> 2 & 3;
    o.use_32 = b >> 4 & 1;
    o.use_8 = b >> 5 & 1;
    o.use_16 = b >> 6 & 1;
    o.on_restarts = b >> 7 & 1;
    o.off_restarts = a >> 4 & 1;
    o.transpose = static_cast<int8_t>(s[7]) % 100;
    o.crescendo = static_cast<int8_t>(s[7] * 7) % 100;
  }
}

// A window action: the thread that may interleave with the callbacks.
void window_action(Engine& engine, uint8_t kind, uint8_t value) {
  DllData& d = engine.data();
  ArpObject& o = engine.objects()[value & 3];
  switch (kind % 8) {
    case 0: d.stopped = 0; break;
    case 1:
      d.stopped = 1;
      engine.flush();
      break;
    case 2: engine.flush(); break;
    case 3: engine.reset_devices(); break;
    case 4: set_tempo(d, 2500 + value * 88); break;
    case 5: o.pattern = value >> 2; break;
    case 6:
      o.use_4 = value >> 2 & 1;
      o.use_16t = value >> 3 & 1;
      o.length_mode = value >> 4 & 3;
      break;
    default: d.quantize = value & 1; d.sustain_pedal = value >> 1 & 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  constexpr size_t kSettings = 8;
  if (size < kSettings) return 0;
  Engine& engine = start_engine();
  apply_settings(engine, bytes);
  const bool thru = engine.data().midi_thru;

  for (size_t at = kSettings; at + 4 <= size; at += 4) {
    const uint8_t kind = bytes[at];
    const uint32_t m = msg(bytes[at + 1], bytes[at + 2], bytes[at + 3]);
    switch (kind % 4) {
      case 0: engine.on_midi_in(kMimData, m); break;
      case 1: engine.on_sync_in(kMimData, m); break;
      case 2:
        rig->host.advance_us((kind >> 2) * 997);
        engine.on_timer();
        break;
      default: window_action(engine, kind >> 2, bytes[at + 1]);
    }
    check_lists(engine);
  }

  DllData& d = engine.data();
  d.external_sync = 0;
  d.stopped = 1;
  engine.flush();
  if (!thru) check_every_note_ended();
  engine.clean_up();
  return 0;
}
