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
#include <set>

#include "engine/exports.h"
#include "engine/midi_in_queue.h"
#include "tests/runtime/engine_records.h"
#include "tests/support/test_backend.h"

namespace {

using namespace tarvel;
using tarvel::testing::msg;

// Created once in LLVMFuzzerInitialize and kept for the whole process, because the ports opened
// there serve every input.
tarvel::testing::TestBackend* backend = nullptr;

// Aborts so that the fuzzer records a broken rule as a crash, in builds without assertions too.
void check(bool holds) {
  if (!holds) std::abort();
}

void check_lists() {
  const ArpObject* objects = arp_object_records();
  for (int k = 0; k < kObjectCount; ++k) {
    const ArpObject& o = objects[k];
    check(o.note_count >= 0 && o.note_count <= kMaxNotes);
    // The position is tested only for a list that holds notes, since an empty list has no valid
    // index.
    if (o.note_count > 0) check(o.position >= 0 && o.position < o.note_count);
    std::set<int> keys;
    for (int i = 0; i < o.note_count; ++i) {
      // insert reports false for a key already in the set, so a note held twice by one object
      // fails the check.
      check(keys.insert(o.notes[i].note).second);
    }
  }
}

void check_every_note_ended() {
  std::map<int, int> sounding;  // channel * 256 + key
  for (uint32_t m : backend->sent_messages()) {
    const int kind = m & 0xF0;
    if (kind != 0x80 && kind != 0x90) continue;
    // Key 60 on channel nibble 2 is counted under 2 * 256 + 60 = 572, so equal keys on different
    // channels stay apart.
    int& count = sounding[(m & 0x0F) * 256 + (m >> 8 & 0xFF)];
    // In MIDI a note-on with velocity 0 is a note-off, so it falls through to the branch below.
    if (kind == 0x90 && (m >> 16 & 0xFF) != 0) {
      // A note-off with nothing sounding is ignored. If it took the count to -1, a later unended
      // note-on would bring it back to 0 and go unnoticed.
      ++count;
    } else if (count > 0) {
      --count;
    }
  }
  for (const auto& entry : sounding) check(entry.second == 0);
}

// Back to a freshly started engine, with the ports still open.
void restart_state() {
  DllData& d = dll_data_record();
  d.stopped = 1;
  // Flushed while the objects still hold their notes; rebuilding them first would lose what has to
  // be ended.
  FlushArpNoteBuffer_in_dll();
  while (!queue_is_empty()) queue_pop();
  ArpObject* objects = arp_object_records();
  for (int k = 0; k < kObjectCount; ++k) {
    tarvel::testing::construct_object(objects[k], k);
  }
  sync_state() = SyncState{};
  d.tick = 0;
  d.target_tick = 0;
  d.tick_accumulator = 0.0;
  d.clock_balance = 0;
  d.external_sync = 0;
  // The backend's clock runs on from one input to the next, so the due time starts at the present
  // and not at 0.
  d.next_due_ms = backend->time_ms();
  set_tempo(d, kDefaultTempoX100);
  // Cleared last, so that messages sent by the flush above are not counted against the next input.
  backend->clear_sent();
  backend->clear_posts();
}

void apply_settings(const uint8_t* s) {
  DllData& d = dll_data_record();
  d.midi_thru = s[0] & 1;
  d.sustain_pedal = s[0] >> 1 & 1;
  d.quantize = s[0] >> 2 & 1;
  d.external_sync = s[0] >> 3 & 1;
  d.sync_is_input = s[0] >> 4 & 1;
  d.stopped = s[0] >> 5 & 1;
  ArpObject* objects = arp_object_records();
  for (int k = 0; k < kObjectCount; ++k) {
    ArpObject& o = objects[k];
    // Bytes 1 to 4 belong to one object each; byte 5 is shared by objects 0 and 2, byte 6 by
    // objects 1 and 3, and byte 7 by all four.
    const uint8_t a = s[1 + k], b = s[5 + (k & 1)];
    // The low five bits choose the channel: 17 to 31 make the object inactive, and 16 wraps to
    // channel 0.
    o.channel = (a & 0x1F) > 16 ? kInactiveChannel : (a & 0x0F);
    o.pattern = a >> 5;
    o.length_mode = b & 3;
    o.octaves = b >> 2 & 3;
    o.use_32 = b >> 4 & 1;
    o.use_8 = b >> 5 & 1;
    o.use_16 = b >> 6 & 1;
    o.on_restarts = b >> 7 & 1;
    o.off_restarts = a >> 4 & 1;
    // Keeps the sign and stays within -99 to 99: byte 0x80 is -128 and gives -28.
    o.transpose = static_cast<int8_t>(s[7]) % 100;
    o.crescendo = static_cast<int8_t>(s[7] * 7) % 100;
  }
}

// A window action: the thread that may interleave with the callbacks.
void window_action(uint8_t kind, uint8_t value) {
  DllData& d = dll_data_record();
  // The low two bits of value pick the object, so the cases that set an object's fields take their
  // data from bit 2 upward.
  ArpObject& o = arp_object_records()[value & 3];
  switch (kind % 8) {
    case 0: d.stopped = 0; break;
    case 1:
      d.stopped = 1;
      FlushArpNoteBuffer_in_dll();
      break;
    case 2: FlushArpNoteBuffer_in_dll(); break;
    case 3: reset_devices_in_dll(); break;
    // Covers 2500 to 24940 in hundredths of a BPM, that is 25 to 249.4 BPM.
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  backend = new tarvel::testing::TestBackend;
  backend->set_out_devices({"Out"});
  backend->set_in_devices({"In", "Sync"});
  backend->set_time_ms(1000);
  tarvel::testing::reset_records();
  DllData& d = dll_data_record();
  // These are list indexes, not device ids: the output list has the mapper at 1, so "Out" is 2,
  // while "In" and "Sync" are 1 and 2.
  d.out_device = 2;
  d.in_device = 1;
  d.sync_device = 2;
  check(init_func_in_dll() == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  constexpr size_t kSettings = 8;
  if (size < kSettings) return 0;
  restart_state();
  apply_settings(bytes);
  const bool thru = dll_data_record().midi_thru;

  for (size_t at = kSettings; at + 4 <= size; at += 4) {
    const uint8_t kind = bytes[at];
    const uint32_t m = msg(bytes[at + 1], bytes[at + 2], bytes[at + 3]);
    switch (kind % 4) {
      // The callbacks are called directly on this thread, so each run is repeatable and no port
      // has to be started.
      case 0: MidiInCallback(nullptr, kMimData, 0, m, 0); break;
      case 1: MidiInSyncFunc(nullptr, kMimData, 0, m, 0); break;
      case 2:
        // The low two bits chose the operation, so the upper six give a step of 0 to 62811
        // microseconds. A step of 0 calls the timer with no time passed.
        backend->advance_us((kind >> 2) * 997);
        TimerCallback(0, 0, 0, 0, 0);
        break;
      default: window_action(kind >> 2, bytes[at + 1]);
    }
    // Checked after each operation, so a failure points at the one that broke the list.
    check_lists();
  }

  DllData& d = dll_data_record();
  d.external_sync = 0;
  d.stopped = 1;
  FlushArpNoteBuffer_in_dll();
  if (!thru) check_every_note_ended();
  return 0;
}
