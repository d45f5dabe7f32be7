// Cost of the engine's real-time paths, on a backend that does no work of
// its own: one clock step of TimerCallback with four objects of 24 notes
// each on a step tick, and MidiInCallback for one message. Every operator
// new in the process is counted; the real-time paths must make none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/exports.h"
#include "engine/process_engine.h"
#include "engine/records.h"
#include "engine/tempo.h"
#include "platform/engine_host.h"
#include "platform/midi_protocol.h"
#include "platform/platform.h"
#include "platform/time_units.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// The replacements pair malloc with free; GCC cannot see that through the
// replaced operators and warns where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using namespace tarvel;

// Ports that accept everything and a clock the benchmark sets.
class QuietBackend final : public EngineHost {
 public:
  void send(MidiOutHandle, uint32_t m, int64_t) noexcept override {
    benchmark::DoNotOptimize(m);
    ++sent;
  }
  int64_t now_us() noexcept override { return now; }
  void post_to_window(WindowHandle, uint32_t) noexcept override {}
  void input_room_freed() noexcept override {}
  uint32_t out_device_count() noexcept override { return 1; }
  MmResult out_device_caps(int32_t id, MidiOutCaps*) noexcept override {
    return id == 0 ? kMmNoError : kMmBadDeviceId;
  }
  uint32_t in_device_count() noexcept override { return 1; }
  MmResult in_device_caps(int32_t id, MidiInCaps*) noexcept override {
    return id == 0 ? kMmNoError : kMmBadDeviceId;
  }
  MmResult open_output(int32_t, MidiOutHandle* h) noexcept override {
    *h = reinterpret_cast<MidiOutHandle>(uintptr_t{16});
    return kMmNoError;
  }
  void close_output(MidiOutHandle) noexcept override {}
  MmResult open_input(int32_t, InputRole, EngineCallbacks&,
                      MidiInHandle* h) noexcept override {
    *h = reinterpret_cast<MidiInHandle>(uintptr_t{32});
    return kMmNoError;
  }
  void start_input(MidiInHandle) noexcept override {}
  void stop_input(MidiInHandle) noexcept override {}
  void close_input(MidiInHandle) noexcept override {}
  MmResult timer_caps(TimeCaps* c) noexcept override {
    *c = {1, 1000};
    return kMmNoError;
  }
  void begin_timer_period(uint32_t) noexcept override {}
  void end_timer_period(uint32_t) noexcept override {}
  uint32_t start_timer(uint32_t, uint32_t, EngineCallbacks&) noexcept override {
    return 1;  // never fires: the benchmark calls the callback itself
  }
  void stop_timer(uint32_t) noexcept override {}

  int64_t now = 5'000'000'000;
  long sent = 0;
};

QuietBackend backend;

void start_engine() {
  platform::install_backend(&backend);
  DllData& d = *get_pointer_to_dll_data();
  d.tempo_x100 = kDefaultTempoX100;
  d.timer_interval_ms = 6;
  d.midi_thru = 1;
  d.out_device = 1;  // no mapper: device 0
  d.in_device = 1;
  if (init_func_in_dll() != 0) std::abort();
  d.stopped = 0;
}

void stop_engine() {
  FlushArpNoteBuffer_in_dll();
  cleanup_func_in_dll();
  platform::install_backend(nullptr);
}

void report_allocations(benchmark::State& state, long before) {
  const long made = allocations.load() - before;
  state.counters["allocations"] = static_cast<double>(made);
  if (made != 0) state.SkipWithError("the real-time path allocated");
}

void BM_TimerCallbackOneClockStepFourObjectsOf24Notes(benchmark::State& state) {
  start_engine();
  DllData& d = *get_pointer_to_dll_data();
  ArpObject* objects = get_pointer_to_arp_note_data_in_dll();
  for (int k = 0; k < kObjectCount; ++k) {
    objects[k].pattern = kPatternUpDown;
    objects[k].octaves = 3;
    objects[k].crescendo = 3;
    for (int n = 0; n < kMaxNotes; ++n) {
      objects[k].add_note(static_cast<int8_t>(30 + 3 * n), 90);
    }
  }
  const int32_t t = 96000;  // a step tick
  const auto now_ms = static_cast<uint32_t>(backend.now / kUsPerMs);
  const long before = allocations.load();
  for (auto _ : state) {
    // One clock step due, processing tick t: every object steps, and each
    // ends the note of the entry it plays next.
    for (int k = 0; k < kObjectCount; ++k) {
      objects[k].countdown = 8;
      objects[k].set_off_tick(objects[k].get_position(), t);
    }
    d.tick = t;
    d.target_tick = t;
    d.tick_accumulator = t * 4096.0 + 100;
    d.next_due_ms = now_ms - 1;
    TimerCallback(0, 0, 0, 0, 0);
  }
  report_allocations(state, before);
  state.counters["sent_per_step"] = benchmark::Counter(
      static_cast<double>(backend.sent), benchmark::Counter::kAvgIterations);
  backend.sent = 0;
  stop_engine();
}
BENCHMARK(BM_TimerCallbackOneClockStepFourObjectsOf24Notes);

// The callback and the consumer's pop, so the ring never fills.
void BM_MidiInCallbackOneMessage(benchmark::State& state) {
  start_engine();
  uint32_t key = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    const auto message = ShortMessage::make(
        kNoteOn, static_cast<uint8_t>(key++ & kDataMax), 100);
    MidiInCallback(nullptr, kMimData, 0, message.packed(), 0);
    benchmark::DoNotOptimize(process_engine().parts().queue.pop());
  }
  report_allocations(state, before);
  stop_engine();
}
BENCHMARK(BM_MidiInCallbackOneMessage);

// A full ring: the callback drops the message.
void BM_MidiInCallbackIntoAFullQueue(benchmark::State& state) {
  start_engine();
  for (int i = 0; i < 300; ++i) MidiInCallback(nullptr, kMimData, 0, 0x90, 0);
  const long before = allocations.load();
  for (auto _ : state) MidiInCallback(nullptr, kMimData, 0, 0x640090u, 0);
  report_allocations(state, before);
  MidiInQueue& queue = process_engine().parts().queue;
  while (!queue.is_empty()) queue.pop();
  stop_engine();
}
BENCHMARK(BM_MidiInCallbackIntoAFullQueue);

}  // namespace

BENCHMARK_MAIN();
