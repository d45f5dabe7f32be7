// The plug-in's ports, in index order: the MIDI atom ports, the latency it
// reports, the global settings, then each arpeggiator's settings. The
// plug-in's Turtle description is written from this table at build time
// (write_plugin_ttl.cpp) and run() reads the ports by it, so the two never
// disagree. Ranges and list texts are the window's own.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/records.h"
#include "engine/rhythm_table.h"
#include "engine/setting_ranges.h"
#include "resources/list_entries.h"

namespace tarvel::lv2 {

inline constexpr const char* kPluginUri = "urn:mossgrove:tarvel";

enum PortIndex : uint32_t {
  kPortInput = 0,  // atom:Sequence of MIDI events and time:Position
  kPortOutput = 1,
  kPortLatency = 2,
  kFirstGlobalPort = 3,
};

enum class PortKind { kToggle, kInteger, kList };

// Whose clock the plug-in follows.
enum SyncSource : int32_t { kSyncInternal = 0, kSyncHost = 1 };
inline constexpr std::array<const char*, 2> kSyncEntries = {"Internal",
                                                            "External"};

// A list port's value is its first value plus the entry's index.
struct PortRange {
  PortKind kind;
  int32_t min;
  int32_t max;
  std::span<const char* const> entries;  // kList only
};

enum class GlobalSetting {
  kSync,
  kTempo,
  kMidiThru,
  kSustain,
  kQuantize,
  kSeed
};

struct GlobalPort {
  GlobalSetting setting;
  const char* symbol;
  const char* name;
  PortRange range;
  int32_t default_value;
};

// The seed of the Random pattern's and the rhythms' draws; 0 draws one from
// the time of day, as the window program does. Whole numbers a float port
// carries exactly.
inline constexpr int32_t kMaxSeed = 16777215;

inline constexpr std::array<GlobalPort, 6> kGlobalPorts = {{
    {GlobalSetting::kSync,
     "sync",
     "Sync",
     {PortKind::kList, kSyncInternal, kSyncHost, kSyncEntries},
     kSyncHost},
    {GlobalSetting::kTempo,
     "tempo",
     "Tempo in BPM",
     {PortKind::kInteger, kMinTempoBpm, kMaxTempoBpm, {}},
     kDefaultTempoBpm},
    {GlobalSetting::kMidiThru,
     "midi_thru",
     "MIDI Thru",
     {PortKind::kToggle, 0, 1, {}},
     kDefaultMidiThru},
    {GlobalSetting::kSustain,
     "sustain",
     "Sustain Ped",
     {PortKind::kToggle, 0, 1, {}},
     0},
    {GlobalSetting::kQuantize,
     "quantize",
     "Quantize",
     {PortKind::kToggle, 0, 1, {}},
     0},
    {GlobalSetting::kSeed,
     "seed",
     "Random seed",
     {PortKind::kInteger, 0, kMaxSeed, {}},
     0},
}};

struct ObjectPort {
  SharedField<int32_t> ArpObject::*field;
  const char* symbol;
  const char* name;
  PortRange range;
};

inline constexpr PortRange kRhythmRange = {PortKind::kToggle, 0, 1, {}};

// The rhythm toggles take their names from the rhythm table.
inline constexpr std::array<ObjectPort, 15> kObjectPorts = {{
    {&ArpObject::channel,
     "channel",
     "Channel",
     {PortKind::kList, kInactiveChannel, kLastChannel, kChannelEntries}},
    {&ArpObject::pattern,
     "pattern",
     "Pattern",
     {PortKind::kList, kPatternUp, kPatternOrderReceived, kPatternEntries}},
    {&ArpObject::length_mode,
     "length",
     "Length",
     {PortKind::kList, kLengthVeryShort, kLengthLegato, kLengthEntries}},
    {&ArpObject::octaves,
     "octaves",
     "Octaves",
     {PortKind::kList, 0, kMaxOctaves, kOctaveEntries}},
    {kRhythmValues[0].flag, "use_32", kRhythmValues[0].caption, kRhythmRange},
    {kRhythmValues[1].flag, "use_16t", kRhythmValues[1].caption, kRhythmRange},
    {kRhythmValues[2].flag, "use_16", kRhythmValues[2].caption, kRhythmRange},
    {kRhythmValues[3].flag, "use_8t", kRhythmValues[3].caption, kRhythmRange},
    {kRhythmValues[4].flag, "use_8", kRhythmValues[4].caption, kRhythmRange},
    {kRhythmValues[5].flag, "use_4t", kRhythmValues[5].caption, kRhythmRange},
    {kRhythmValues[6].flag, "use_4", kRhythmValues[6].caption, kRhythmRange},
    {&ArpObject::on_restarts,
     "on_restarts",
     "On restarts",
     {PortKind::kToggle, 0, 1, {}}},
    {&ArpObject::off_restarts,
     "off_restarts",
     "Off restarts",
     {PortKind::kToggle, 0, 1, {}}},
    {&ArpObject::crescendo,
     "crescendo",
     "Crescendo",
     {PortKind::kInteger, kMinOffset, kMaxOffset, {}}},
    {&ArpObject::transpose,
     "transpose",
     "Transpose",
     {PortKind::kInteger, kMinOffset, kMaxOffset, {}}},
}};

inline constexpr uint32_t kFirstObjectPort =
    kFirstGlobalPort + kGlobalPorts.size();
inline constexpr uint32_t kPortCount =
    kFirstObjectPort + kObjectCount * kObjectPorts.size();

inline constexpr uint32_t object_port_index(int object,
                                            std::size_t setting) noexcept {
  return kFirstObjectPort + object * kObjectPorts.size() + setting;
}

// The value a first start gives: object k on channel k, as an engine
// builds it.
inline int32_t object_port_default(int object, const ObjectPort& port) {
  const ArpObject first_start(object);
  return first_start.*port.field;
}

}  // namespace tarvel::lv2
