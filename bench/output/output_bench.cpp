// The send path of an output port as its consumer (the JACK process
// callback, a delivery thread) runs it: push, peek, pop, with the count of
// what sounds kept on each message.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/midi_protocol.h"
#include "platform/system/output_queue.h"
#include "platform/system/sounding_notes.h"

namespace {

using tarvel::ShortMessage;
using tarvel::system::OutputQueue;
using tarvel::system::SoundingNotes;

constexpr uint32_t note(int channel, int key, int velocity) {
  return ShortMessage::make(tarvel::kNoteOn | channel, key, velocity).packed();
}

constexpr int64_t kLatencyUs = 15000;
constexpr int kChordKeys = 24;  // four objects of six notes

// An arpeggio step: the last note ends, the next one starts.
void OneArpeggioStep(benchmark::State& state) {
  OutputQueue queue;
  int64_t due = 0;
  int key = 0;
  for (auto _ : state) {
    const uint32_t off = note(0, 36 + key, 0);
    key = (key + 1) % kChordKeys;
    const uint32_t on = note(0, 36 + key, 100);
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
      queue.push(note(0, 36 + key, 0), 0);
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
      notes.record(note(key % 16, 36 + key, 100));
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
      notes.record(note(i / tarvel::kKeyCount, i % tarvel::kKeyCount, 100));
    uint32_t message;
    while (notes.next_resolving(message)) notes.record(message);
  }
  state.SetItemsProcessed(state.iterations() * kAll);
}
BENCHMARK(ResolvingAFullKeyboard);

}  // namespace

BENCHMARK_MAIN();
