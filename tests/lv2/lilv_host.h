// A small LV2 host for the tests, on lilv: it loads the build's tarvel.lv2,
// runs instances of the plug-in block by block over timed input (MIDI
// messages and the host's time:Position) and keeps what they send, with the
// frame of each message. Its state helpers save and restore an instance
// through lilv's state functions, as a session manager of a host does.
#pragma once

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvel::lv2_test {

// A time:Position as a rolling or standing host sends it.
struct HostPosition {
  double bpm = 120.0;
  double speed = 1.0;
  int64_t bar = 0;
  double bar_beat = 0.0;
  double beats_per_bar = 4.0;
  int32_t beat_unit = 4;
};

struct Input {
  int64_t frame;
  uint32_t message = 0;  // a channel message, low byte first
  bool is_position = false;
  HostPosition position{};
};

struct Output {
  int64_t frame;
  uint32_t message;
  bool operator==(const Output&) const = default;
};

class LilvHost {
 public:
  LilvHost();
  ~LilvHost();
  LilvHost(const LilvHost&) = delete;
  LilvHost& operator=(const LilvHost&) = delete;

  const LilvPlugin* plugin() const { return plugin_; }
  LilvWorld* world() const { return world_; }
  LV2_URID map(const char* uri);
  const char* unmap(LV2_URID urid) const;
  const LV2_Feature* const* features() const { return features_; }

 private:
  LilvWorld* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
  std::vector<std::string> uris_;
  LV2_URID_Map map_{};
  LV2_URID_Unmap unmap_{};
  LV2_Feature map_feature_{};
  LV2_Feature unmap_feature_{};
  const LV2_Feature* features_[3] = {};
};

class PluginRun {
 public:
  PluginRun(LilvHost& host, double sample_rate);
  ~PluginRun();
  PluginRun(const PluginRun&) = delete;
  PluginRun& operator=(const PluginRun&) = delete;

  void set(const std::string& symbol, float value);
  float get(const std::string& symbol) const;
  // Runs blocks of up to block_frames from the current frame to end_frame;
  // each input goes into the block that holds its frame (inputs by frame).
  void run(int64_t end_frame, uint32_t block_frames,
           const std::vector<Input>& inputs);

  // The state as lilv saves it, in Turtle, and an instance's restore of it.
  std::string save_state();
  void restore_state(const std::string& turtle);

  std::vector<Output> output;
  int64_t frame() const { return frame_; }
  float latency() const { return latency_; }

 private:
  void write_input(const Input& input, int64_t block_start);

  LilvHost& host_;
  LilvInstance* instance_ = nullptr;
  std::map<std::string, uint32_t> index_of_;
  std::vector<float> controls_;
  float latency_ = 0.0f;
  std::vector<uint64_t> in_buffer_;
  std::vector<uint64_t> out_buffer_;
  int64_t frame_ = 0;
  std::size_t next_input_ = 0;
};

}  // namespace tarvel::lv2_test
