// The send path of an output port as its consumer (the JACK process
// callback, a delivery thread) runs it: push, peek, pop, with the count of
// what sounds kept on each message.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/system/output_queue.h"
#include "platform/system/sounding_notes.h"

namespace {

using tarvel::system::OutputQueue;
using tarvel::system::SoundingNotes;

constexpr int64_t kLatencyUs = 15000;
constexpr int kChordKeys = 24;  // four objects of six notes

// An arpeggio step: the last note ends, the next one starts.
void OneArpeggioStep(benchmark::State& state) {
  OutputQueue queue;
  int64_t due = 0;
  int key = 0;
  for (auto _ : state) {
    const uint32_t off = 0x90u | static_cast<uint32_t>(36 + key) << 8;
    key = (key + 1) % kChordKeys;
    const uint32_t on = 0x640090u | static_cast<uint32_t>(36 + key) << 8;
    queue.push(off, due);
    queue.push(on, due);
    due += 125000;
    uint32_t message;
    int64_t delivery;
    while (queue.peek(kLatencyUs, message, delivery)) queue.pop(delivery);
    benchmark::DoNotOptimize(queue.sounding_total());
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(OneArpeggioStep);

// A flush of notes that have already ended: every note-off is left out.
void NoteOffsThatEndNothing(benchmark::State& state) {
  OutputQueue queue;
  for (auto _ : state) {
    for (int key = 0; key < kChordKeys; ++key)
      queue.push(0x90u | static_cast<uint32_t>(36 + key) << 8, 0);
    uint32_t message;
    int64_t delivery;
    while (queue.peek(kLatencyUs, message, delivery)) queue.pop(delivery);
  }
  state.SetItemsProcessed(state.iterations() * kChordKeys);
}
BENCHMARK(NoteOffsThatEndNothing);

// The close of a port with 24 notes sounding: finding and ending each.
void ResolvingTwentyFourNotes(benchmark::State& state) {
  SoundingNotes notes;
  for (auto _ : state) {
    for (int key = 0; key < kChordKeys; ++key)
      notes.record(0x640090u | static_cast<uint32_t>(key % 16) |
                   static_cast<uint32_t>(36 + key) << 8);
    uint32_t message;
    while (notes.next_resolving(message)) notes.record(message);
  }
  state.SetItemsProcessed(state.iterations() * kChordKeys);
}
BENCHMARK(ResolvingTwentyFourNotes);

// The worst a close can meet: every key of every channel sounding.
void ResolvingAFullKeyboard(benchmark::State& state) {
  constexpr int kAll = tarvel::kChannelCount * tarvel::kKeyCount;
  SoundingNotes notes;
  for (auto _ : state) {
    for (int i = 0; i < kAll; ++i)
      notes.record(0x640090u | static_cast<uint32_t>(i / 128) |
                   static_cast<uint32_t>(i % 128) << 8);
    uint32_t message;
    while (notes.next_resolving(message)) notes.record(message);
  }
  state.SetItemsProcessed(state.iterations() * kAll);
}
BENCHMARK(ResolvingAFullKeyboard);

}  // namespace

BENCHMARK_MAIN();
