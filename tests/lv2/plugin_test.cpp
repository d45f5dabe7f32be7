// The plug-in in a lilv host of the tests' own: it plays what the offline
// render plays for the same input, settings and seed; it steps on the
// host's beat grid at exact frames and resolves its notes when the host
// relocates or stops; its state round-trips through lilv; two instances
// are independent.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/rhythm_table.h"
#include "engine/tempo.h"
#include "platform/midi_protocol.h"
#include "platform/offline/offline_render.h"
#include "platform/time_units.h"
#include "tests/lv2/lilv_host.h"

namespace tarvel::lv2_test {
namespace {

constexpr double kRate = 48000.0;
constexpr int64_t kFramesPerMs = 48;
constexpr uint32_t note(int channel, int key, int velocity) {
  return ShortMessage::make(kNoteOn | channel, key, velocity).packed();
}

bool is_note_on(uint32_t m) {
  return ShortMessage(m).is_note_on();
}
bool is_note_off(uint32_t m) {
  return ShortMessage(m).is_note_off();
}

LilvHost& lilv_host() {
  static LilvHost host;
  return host;
}

// The settings both sides get: object 1 Random over two octaves on 8 and
// 4T, object 2 Up-Down on 16 and 32, objects 3 and 4 off.
struct Setting {
  const char* symbol;
  int object;  // -1: global
  SharedField<int32_t> ArpObject::*field;
  int32_t value;
};
const std::vector<Setting> kSettings = {
    {"pattern_1", 0, &ArpObject::pattern, kPatternRandom},
    {"octaves_1", 0, &ArpObject::octaves, 1},
    {"use_8_1", 0, &ArpObject::use_8, 1},
    {"use_4t_1", 0, &ArpObject::use_4t, 1},
    {"use_16_1", 0, &ArpObject::use_16, 0},
    {"pattern_2", 1, &ArpObject::pattern, kPatternUpDown},
    {"use_32_2", 1, &ArpObject::use_32, 1},
    {"length_2", 1, &ArpObject::length_mode, kLengthStacato},
    {"transpose_2", 1, &ArpObject::transpose, 5},
    {"channel_3", 2, &ArpObject::channel, kInactiveChannel},
    {"channel_4", 3, &ArpObject::channel, kInactiveChannel},
};
constexpr uint32_t kSeed = 4242;

// Chords on the two objects' channels that change, overlap and end, with
// MIDI Thru passing them.
std::vector<offline::TimedInput> played_input() {
  std::vector<offline::TimedInput> in;
  auto chord = [&](int64_t on_ms, int64_t off_ms, int channel,
                   std::vector<int> keys) {
    for (int key : keys)
      in.push_back({on_ms * kUsPerMs, note(channel, key, 90)});
    for (int key : keys)
      in.push_back({off_ms * kUsPerMs, note(channel, key, 0)});
  };
  chord(13, 1207, 0, {60, 64, 67});
  chord(401, 2333, 1, {48, 55});
  chord(1207, 3011, 0, {62, 65, 69, 72});
  chord(2650, 3500, 1, {50, 57, 62});
  std::stable_sort(in.begin(), in.end(), [](const auto& a, const auto& b) {
    return a.time_us < b.time_us;
  });
  return in;
}

void configure(PluginRun& run) {
  run.set("sync", 0);  // Internal
  run.set("seed", kSeed);
  for (const Setting& s : kSettings) run.set(s.symbol, s.value);
}

std::vector<Input> as_plugin_input(const std::vector<offline::TimedInput>& in) {
  std::vector<Input> out;
  for (const auto& t : in)
    out.push_back({t.time_us / kUsPerMs * kFramesPerMs, t.message});
  return out;
}

TEST(Lv2Plugin, PlaysWhatTheOfflineRenderPlaysForTheSameInputSettingsAndSeed) {
  constexpr int64_t kEndUs = 4000000;
  const auto input = played_input();
  offline::OfflineHost render_host;
  Engine engine(render_host);
  set_tempo(engine.data(), kDefaultTempoX100);
  engine.data().midi_thru = kDefaultMidiThru;
  for (const Setting& s : kSettings)
    engine.objects()[s.object].*s.field = s.value;
  engine.parts().random.seed(kSeed);
  offline::RenderInput render_input{input, {}, kEndUs};
  const auto rendered = offline::render(engine, render_host, render_input);

  for (uint32_t block : {64u, 256u, 1000u, 4096u}) {
    SCOPED_TRACE("block of " + std::to_string(block));
    PluginRun run(lilv_host(), kRate);
    configure(run);
    run.run(kEndUs / kUsPerMs * kFramesPerMs + 4096, block,
            as_plugin_input(input));
    const auto latency = static_cast<int64_t>(run.latency());
    EXPECT_GT(latency, 0);
    std::vector<Output> played;
    for (const Output& o : run.output)
      if (o.frame - latency < kEndUs / kUsPerMs * kFramesPerMs)
        played.push_back(o);
    std::vector<offline::OfflineHost::Sent> expected;
    for (const auto& s : rendered)
      if (s.time_us < kEndUs) expected.push_back(s);
    ASSERT_GT(expected.size(), 50u);
    ASSERT_EQ(played.size(), expected.size());
    for (std::size_t i = 0; i < played.size(); ++i) {
      SCOPED_TRACE("message " + std::to_string(i));
      EXPECT_EQ(played[i].message, expected[i].message);
      const double render_frame = expected[i].time_us * kRate / kUsPerSecond;
      EXPECT_NEAR(static_cast<double>(played[i].frame - latency), render_frame,
                  1.0);
    }
  }
}

// What still sounds after the messages up to (not including) frame.
int sounding_before(const std::vector<Output>& out, int64_t frame) {
  std::map<uint32_t, int> count;
  int total = 0;
  for (const Output& o : out) {
    if (o.frame >= frame) break;
    const uint32_t key = o.message & 0xFF0F;
    if (is_note_on(o.message)) {
      ++count[key];
      ++total;
    }
    if (is_note_off(o.message) && count[key] > 0) {
      --count[key];
      --total;
    }
  }
  return total;
}

struct SyncCase {
  double bpm;
  uint32_t block;
  bool position_every_block;  // as Ardour sends it; else only on changes, as
                              // jalv
};

void PrintTo(const SyncCase& c, std::ostream* out) {
  *out << c.bpm << " BPM, blocks of " << c.block
       << (c.position_every_block ? ", position every block" : "");
}

class HostSync : public testing::TestWithParam<SyncCase> {};

// The host rolls from bar 0 in the first block, relocates to bar 8 at 10 s
// and stops at 20 s, with a chord held on object 1's channel (sixteenths,
// MIDI Thru off).
TEST_P(HostSync, StepsLieOnTheHostsGridAndRelocateAndStopEndEveryNote) {
  const SyncCase& c = GetParam();
  PluginRun run(lilv_host(), kRate);
  run.set("midi_thru", 0);
  run.set("quantize", 1);
  const double frames_per_tick = kRate * 60.0 / c.bpm / kTicksPerQuarter;
  // Both halfway through a step, while a note sounds.
  const double frames_per_step = 48 * frames_per_tick;
  const auto mid_step = [&](double seconds, double from_frame) {
    return static_cast<int64_t>(
        from_frame +
        (std::floor((seconds * kRate - from_frame) / frames_per_step) + 0.5) *
            frames_per_step);
  };
  const int64_t relocate = mid_step(10.0, 0.0);
  const int64_t stop = mid_step(20.0, static_cast<double>(relocate));
  const int64_t end = 22 * 48000;
  constexpr int64_t kBar = 8;

  std::vector<Input> in;
  auto position = [&](int64_t frame, double speed, int64_t bar,
                      double bar_beat) {
    Input i{frame};
    i.is_position = true;
    i.position = HostPosition{c.bpm, speed, bar, bar_beat};
    in.push_back(i);
  };
  position(0, 1.0, 0, 0.0);
  // Where the host is at frame f, counted from the last position it gave.
  auto beats_at = [&](int64_t f, int64_t from_frame, double from_beats) {
    return from_beats + (f - from_frame) / frames_per_tick / kTicksPerQuarter;
  };
  if (c.position_every_block) {
    for (int64_t f = c.block; f < stop; f += c.block) {
      if (f == relocate) continue;
      const double beats = f < relocate ? beats_at(f, 0, 0.0)
                                        : beats_at(f, relocate, kBar * 4.0);
      position(f, 1.0, static_cast<int64_t>(beats / 4), std::fmod(beats, 4.0));
    }
  }
  for (int key : {60, 64, 67}) in.push_back({1000, note(0, key, 100)});
  position(relocate, 1.0, kBar, 0.0);
  position(stop, 0.0, 0, 0.0);
  std::stable_sort(in.begin(), in.end(), [](const Input& a, const Input& b) {
    return a.frame < b.frame;
  });
  run.run(end, c.block, in);
  const auto latency = static_cast<int64_t>(run.latency());

  int before_relocation = 0, after_relocation = 0;
  for (const Output& o : run.output) {
    if (!is_note_on(o.message)) continue;
    const int64_t f = o.frame - latency;
    ASSERT_LT(f, stop) << "a note started after the host stopped";
    // On the 16th grid of bar 0 from frame 0, or of bar 8 from the
    // relocation's frame.
    const double ticks =
        f < relocate ? f / frames_per_tick : (f - relocate) / frames_per_tick;
    const double nearest = std::round(ticks / 48.0) * 48.0;
    EXPECT_NEAR(ticks * frames_per_tick, nearest * frames_per_tick, 1.0)
        << "note-on at frame " << o.frame;
    ++(f < relocate ? before_relocation : after_relocation);
  }
  const double sixteenths = 10.0 * c.bpm / 60.0 * 4.0;
  EXPECT_NEAR(before_relocation, sixteenths, 2.0);
  EXPECT_NEAR(after_relocation, sixteenths, 2.0);
  // Whatever sounded is ended at the relocation and at the stop.
  EXPECT_GT(sounding_before(run.output, relocate + latency), 0);
  EXPECT_EQ(
      sounding_before(run.output, relocate + latency + 1) -
          [&] {
            int on = 0;
            for (const Output& o : run.output)
              if (o.frame == relocate + latency && is_note_on(o.message)) ++on;
            return on;
          }(),
      0);
  EXPECT_EQ(sounding_before(run.output, stop + latency + 1), 0);
  EXPECT_EQ(sounding_before(run.output, end), 0);
}

INSTANTIATE_TEST_SUITE_P(TempoBlockAndHost, HostSync,
                         testing::Values(SyncCase{120.0, 64, false},
                                         SyncCase{133.7, 1024, false},
                                         SyncCase{97.3, 256, true},
                                         SyncCase{249.0, 1024, true},
                                         SyncCase{61.0, 333, false}),
                         [](const testing::TestParamInfo<SyncCase>& info) {
                           const SyncCase& c = info.param;
                           return "Bpm" +
                                  std::to_string(static_cast<int>(c.bpm * 10)) +
                                  "Block" + std::to_string(c.block) +
                                  (c.position_every_block ? "PositionEveryBlock"
                                                          : "PositionOnChange");
                         });

// Every setting that the first instance was given is back in an instance
// restored from its saved state, which then plays the same.
TEST(Lv2Plugin, StateSavedThroughLilvRestoresEverySettingInANewInstance) {
  PluginRun first(lilv_host(), kRate);
  configure(first);
  first.set("tempo", 97);
  first.set("quantize", 1);
  first.set("crescendo_2", -12);
  const std::string state = first.save_state();
  PluginRun second(lilv_host(), kRate);
  second.restore_state(state);
  for (const char* symbol :
       {"sync", "seed", "tempo", "quantize", "crescendo_2", "midi_thru"})
    EXPECT_EQ(second.get(symbol), first.get(symbol)) << symbol;
  for (const Setting& s : kSettings)
    EXPECT_EQ(second.get(s.symbol), first.get(s.symbol)) << s.symbol;
  const auto input = as_plugin_input(played_input());
  first.run(4 * 48000, 512, input);
  second.run(4 * 48000, 512, input);
  EXPECT_GT(first.output.size(), 50u);
  EXPECT_EQ(second.output, first.output);
}

// Two instances run block by block in turn, each with its own settings,
// play what each plays alone.
TEST(Lv2Plugin, TwoInstancesAtOnceEachPlayAsItDoesAlone) {
  const auto input = as_plugin_input(played_input());
  auto setup = [](PluginRun& run, bool second) {
    configure(run);
    if (second) {
      run.set("pattern_1", kPatternDown);
      run.set("tempo", 150);
      run.set("seed", 99);
    }
  };
  std::vector<Output> alone[2];
  for (int k = 0; k < 2; ++k) {
    PluginRun run(lilv_host(), kRate);
    setup(run, k == 1);
    run.run(4 * 48000, 256, input);
    alone[k] = run.output;
  }
  PluginRun a(lilv_host(), kRate), b(lilv_host(), kRate);
  setup(a, false);
  setup(b, true);
  for (int64_t f = 256; f <= 4 * 48000; f += 256) {
    a.run(f, 256, input);
    b.run(f, 256, input);
  }
  EXPECT_NE(alone[0], alone[1]);
  EXPECT_EQ(a.output, alone[0]);
  EXPECT_EQ(b.output, alone[1]);
}

}  // namespace
}  // namespace tarvel::lv2_test
