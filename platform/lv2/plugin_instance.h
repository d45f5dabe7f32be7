// One instance of the plug-in: its own engine, on a clock that run() moves
// by the block's frames, following the host's time:Position when Sync is
// External. Built and destroyed outside the audio thread; run() neither
// allocates, locks, logs nor does I/O.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <cstdint>

#include "engine/engine.h"
#include "platform/lv2/frame_map.h"
#include "platform/lv2/plugin_host.h"
#include "platform/lv2/plugin_ports.h"
#include "platform/offline/virtual_clock_driver.h"

namespace tarvel::lv2 {

struct Urids {
  explicit Urids(const LV2_URID_Map& map) noexcept;
  LV2_URID midi_event, position, bar, bar_beat, beat, beats_per_bar, beat_unit,
      beats_per_minute, speed;
  LV2_URID atom_double, atom_float, atom_int, atom_long, atom_object,
      atom_blank;
};

class PluginInstance {
 public:
  PluginInstance(double sample_rate, const LV2_URID_Map& map) noexcept;
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;
  ~PluginInstance();

  void connect(uint32_t port, void* data) noexcept;
  void run(uint32_t frames) noexcept;

  // The frames every message goes out after the frame it falls due on.
  int64_t latency_frames() const noexcept { return latency_frames_; }

 private:
  struct HostTime {
    bool known = false;
    bool rolling = false;
    double bpm = kDefaultTempoBpm;
    double speed = 0.0;
    double ticks = 0.0;  // position, in engine ticks from bar 0, beat 0
    double ticks_per_beat = kTicksPerQuarter;
  };

  void apply_ports() noexcept;
  void apply_global(GlobalSetting setting, int32_t value) noexcept;
  void follow_sync_source() noexcept;
  void advance_to(int64_t frame) noexcept;
  void read_position(const LV2_Atom_Object* object) noexcept;
  void deliver(const uint8_t* bytes, uint32_t size) noexcept;
  void write_due(int64_t block_start, int64_t block_end) noexcept;
  bool following_host() const noexcept;
  void begin_segment() noexcept;
  void place_at_host_position(bool jump) noexcept;
  void play_on_from_new_place() noexcept;
  void start_with_host() noexcept;
  void stop_with_host() noexcept;

  const double sample_rate_;
  const Urids urids_;
  const int64_t latency_frames_;
  LV2_URID_Map map_;
  LV2_Atom_Forge forge_{};
  FrameMap frame_map_;
  PluginHost host_;
  Engine engine_;
  offline::VirtualClockDriver driver_;

  const LV2_Atom_Sequence* input_ = nullptr;
  LV2_Atom_Sequence* output_ = nullptr;
  float* latency_port_ = nullptr;
  const float* controls_[kPortCount] = {};
  int32_t applied_[kPortCount] = {};
  // Each control's value as last read: only a changed one is applied.
  float seen_[kPortCount] = {};
  bool first_run_ = true;

  int64_t frame_ = 0;  // the frame the engine's clock has reached
  double engine_us_ = 0.0;
  double us_per_frame_ = 0.0;
  HostTime host_time_;
  int32_t sync_ = kSyncHost;
  int32_t own_tempo_ = kDefaultTempoBpm;
};

}  // namespace tarvel::lv2
