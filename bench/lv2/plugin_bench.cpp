// The plug-in's run() per block, loaded through lilv as a host loads it:
// four arpeggiators each holding a six-note chord on 32nds over four
// octaves, MIDI Thru on, at 48 kHz; on the plug-in's own tempo, and
// following a rolling host that sent its position once (as jalv does) or
// in every block (as Ardour does). The time is run()'s, and with a
// position in every block also the host's writing of it (about 0.1 us).
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBufferBytes = 1 << 16;

std::vector<std::string> uris;
// An id is the string's index plus one, since LV2 reserves 0 for no id: the first string gets 1.
// The search comes first so that a repeated string keeps its number, for the plug-in and the forge
// alike.
LV2_URID map_uri(LV2_URID_Map_Handle, const char* uri) {
  for (std::size_t i = 0; i < uris.size(); ++i)
    if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
  uris.emplace_back(uri);
  return static_cast<LV2_URID>(uris.size());
}
LV2_URID_Map map{nullptr, map_uri};
LV2_Feature map_feature{LV2_URID__map, &map};
const LV2_Feature* features[] = {&map_feature, nullptr};

// The values double as the benchmark's second argument, 0 to 2.
enum Sync { kOwnTempo, kHostOnce, kHostEveryBlock };

// One running instance with its buffers. The instance holds pointers into controls_, in_ and out_,
// so these vectors must not be resized once the constructor has connected them.
class Bench {
 public:
  Bench(uint32_t block, Sync sync) : block_(block), sync_(sync) {
    world_ = lilv_world_new();
    LilvNode* bundle =
        lilv_new_file_uri(world_, nullptr, TARVEL_LV2_BUNDLE "/");
    lilv_world_load_bundle(world_, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(world_, "urn:mossgrove:tarvel");
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
    instance_ = lilv_plugin_instantiate(plugin_, kRate, features);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin_);
    controls_.assign(ports, 0.0f);
    // Fills in the plug-in's declared defaults, which the calls to set below then override. Ports
    // 0 and 1 keep unused slots here, so that a port's index is also its index in controls_.
    lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr,
                                      controls_.data());
    for (int k = 1; k <= 4; ++k) {
      set("use_32_" + std::to_string(k), 1);
      set("octaves_" + std::to_string(k), 3);
    }
    set("sync", sync == kOwnTempo ? 0 : 1);
    for (uint32_t i = 2; i < ports; ++i)
      lilv_instance_connect_port(instance_, i, &controls_[i]);
    // 65536 / 8 = 8192 elements; 64-bit ones because atoms must be aligned to 8 bytes.
    in_.resize(kBufferBytes / 8);
    out_.resize(kBufferBytes / 8);
    lilv_instance_connect_port(instance_, 0, in_.data());
    lilv_instance_connect_port(instance_, 1, out_.data());
    lilv_instance_activate(instance_);
    lv2_atom_forge_init(&forge_, &map);
    // The chords and the host's start, then a second of playing.
    write_input(true);
    run_block();
    // Whole blocks only: 750 of 64 frames make the full second, 46 of 1024 make 47104 frames, just
    // under it.
    for (int i = 0; i < 48000 / static_cast<int>(block_); ++i) {
      write_input(false);
      run_block();
    }
  }
  // The instance goes before the world that its plug-in description belongs to.
  ~Bench() {
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
    lilv_world_free(world_);
  }

  // Rebuilds the sequence from the start of the buffer, so the events of the block before are
  // gone. With neither a position nor chords due, what is left is a valid, empty sequence.
  void write_input(bool first) {
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(in_.data()),
                              kBufferBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge_, &sequence, 0);
    if (sync_ != kOwnTempo && (first || sync_ == kHostEveryBlock)) {
      // Position of the block's first frame at two beats a second: frame 24000 gives 24000 / 48000
      // * 2 = 1.0.
      const double beats = frame_ / kRate * 2.0;  // 120 BPM
      lv2_atom_forge_frame_time(&forge_, 0);
      LV2_Atom_Forge_Frame object;
      lv2_atom_forge_object(&forge_, &object, 0, position_);
      lv2_atom_forge_key(&forge_, speed_);
      lv2_atom_forge_float(&forge_, 1.0f);
      lv2_atom_forge_key(&forge_, beat_);
      lv2_atom_forge_double(&forge_, beats);
      lv2_atom_forge_key(&forge_, bpm_);
      lv2_atom_forge_float(&forge_, 120.0f);
      lv2_atom_forge_pop(&forge_, &object);
    }
    if (first) {
      // Six keys on each of four channels, 24 note-ons in all. No note-off follows, so the chords
      // stay held while run() is timed.
      for (int channel = 0; channel < 4; ++channel) {
        for (int key : {48, 52, 55, 59, 62, 65}) {
          const uint8_t bytes[3] = {static_cast<uint8_t>(0x90 | channel),
                                    static_cast<uint8_t>(key), 100};
          // Events in a sequence must be in time order: the position stands at frame 0, the notes
          // at frame 1.
          lv2_atom_forge_frame_time(&forge_, 1);
          lv2_atom_forge_atom(&forge_, 3, midi_);
          lv2_atom_forge_write(&forge_, bytes, 3);
        }
      }
    }
    lv2_atom_forge_pop(&forge_, &sequence);
  }

  void run_block() {
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(out_.data());
    // By LV2's convention the size tells the plug-in how much room it has, and the plug-in
    // replaces it with what it wrote. It is therefore set again before each run, to 65536 - 8 =
    // 65528.
    out->atom.size = kBufferBytes - sizeof(LV2_Atom);
    lilv_instance_run(instance_, block_);
    // Advanced after the run, so that the next position written is that of the block to come.
    frame_ += block_;
  }

 private:
  // The symbol must be one of the plug-in's ports. The value lands in the array the ports are
  // connected to, so no further call is needed to pass it on.
  void set(const std::string& symbol, float value) {
    LilvNode* node = lilv_new_string(world_, symbol.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, node);
    lilv_node_free(node);
    controls_[lilv_port_get_index(plugin_, port)] = value;
  }

  uint32_t block_;
  Sync sync_;
  // Mapped once: the host's own map is no part of run().
  LV2_URID position_ = map_uri(nullptr, LV2_TIME__Position);
  LV2_URID speed_ = map_uri(nullptr, LV2_TIME__speed);
  LV2_URID beat_ = map_uri(nullptr, LV2_TIME__beat);
  LV2_URID bpm_ = map_uri(nullptr, LV2_TIME__beatsPerMinute);
  LV2_URID midi_ = map_uri(nullptr, LV2_MIDI__MidiEvent);
  LilvWorld* world_;
  const LilvPlugin* plugin_;
  LilvInstance* instance_;
  std::vector<float> controls_;
  std::vector<uint64_t> in_, out_;
  LV2_Atom_Forge forge_{};
  int64_t frame_ = 0;
};

void BM_Run(benchmark::State& state) {
  // Loading and the warm-up second happen here, outside the timed loop.
  Bench bench(static_cast<uint32_t>(state.range(0)),
              static_cast<Sync>(state.range(1)));
  const bool every_block = state.range(1) == kHostEveryBlock;
  for (auto _ : state) {
    // In the other modes the input still holds the empty sequence the constructor wrote last, so
    // neither chords nor position are sent twice.
    if (every_block) bench.write_input(false);
    bench.run_block();
  }
  state.counters["frames"] = static_cast<double>(state.range(0));
}
// Two block sizes by three modes, six runs. At 48 kHz a block of 64 lasts 1.33 ms and one of 1024
// lasts 21.3 ms, the time run() has to stay well below.
BENCHMARK(BM_Run)
    ->ArgNames({"block", "sync"})
    ->ArgsProduct({{64, 1024}, {kOwnTempo, kHostOnce, kHostEveryBlock}});

}  // namespace

BENCHMARK_MAIN();
