/*
 * Loads the built bundle through lilv and drives plug-in instances block by block: the inputs due
 * in a block are forged into one atom sequence, the instance runs, and the MIDI it sends is kept
 * with absolute frames. The host is the single URID table for the forge, the plug-in and the state
 * functions, so a URI has the same number in all of them. A run keeps a reference to its host,
 * which must outlive it. Control values are shared by address: set, get and the state callbacks
 * touch the very floats that the instance is connected to.
 */
#include "tests/lv2/lilv_host.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tarvel::lv2_test {
namespace {

constexpr const char* kPluginUri = "urn:mossgrove:tarvel";
// 65536 bytes for each atom port, which makes 8192 elements of the uint64_t vectors.
constexpr std::size_t kBufferBytes = 1 << 16;
// These must match the port order in the plug-in's own description; the ports beside these three
// are connected as float controls.
constexpr uint32_t kInputPort = 0;
constexpr uint32_t kOutputPort = 1;
constexpr uint32_t kLatencyPort = 2;

// lilv and the plug-in call back through plain C functions, so the handle carries the LilvHost
// whose table is used.
LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri) {
  return static_cast<LilvHost*>(handle)->map(uri);
}

const char* unmap_uri(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
  return static_cast<LilvHost*>(handle)->unmap(urid);
}

}  // namespace

LilvHost::LilvHost() {
  world_ = lilv_world_new();
  // The slash at the end is needed: a bundle URI names a folder.
  LilvNode* bundle = lilv_new_file_uri(world_, nullptr, TARVEL_LV2_BUNDLE "/");
  lilv_world_load_bundle(world_, bundle);
  lilv_node_free(bundle);
  LilvNode* uri = lilv_new_uri(world_, kPluginUri);
  // The plug-in found belongs to the world and not to the URI node, so the node can be freed right
  // after the search.
  plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
  lilv_node_free(uri);
  if (!plugin_) throw std::runtime_error("tarvel.lv2 not found");
  // These structs hold the address of this object and of its members, which is why the host can't
  // be copied.
  map_ = {this, map_uri};
  unmap_ = {this, unmap_uri};
  map_feature_ = {LV2_URID__map, &map_};
  unmap_feature_ = {LV2_URID__unmap, &unmap_};
  features_[0] = &map_feature_;
  features_[1] = &unmap_feature_;
  // LV2 feature lists carry no count; the null marks the end.
  features_[2] = nullptr;
}

LilvHost::~LilvHost() {
  lilv_world_free(world_);
}

LV2_URID LilvHost::map(const char* uri) {
  // A URID is the place in uris_ plus 1, because LV2 keeps 0 for "no URID". The first URI mapped
  // gets 1, and asking again finds the same entry.
  for (std::size_t i = 0; i < uris_.size(); ++i)
    if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
  uris_.emplace_back(uri);
  return static_cast<LV2_URID>(uris_.size());
}

const char* LilvHost::unmap(LV2_URID urid) const {
  // 0 and numbers not yet given out yield null.
  return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
}

PluginRun::PluginRun(LilvHost& host, double sample_rate)
    : host_(host),
      in_buffer_(kBufferBytes / sizeof(uint64_t)),
      out_buffer_(kBufferBytes / sizeof(uint64_t)) {
  const LilvPlugin* plugin = host.plugin();
  instance_ = lilv_plugin_instantiate(plugin, sample_rate, host.features());
  if (!instance_) throw std::runtime_error("the plug-in did not instantiate");
  const uint32_t ports = lilv_plugin_get_num_ports(plugin);
  // Sized once, before the loop hands out addresses of its elements. Resizing it later would leave
  // the instance with dangling pointers.
  controls_.assign(ports, 0.0f);
  std::vector<float> defaults(ports, 0.0f);
  lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
  for (uint32_t i = 0; i < ports; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    // Port symbols are the names that set, get and the state callbacks use, and this map turns
    // them into indexes.
    index_of_[lilv_node_as_string(lilv_port_get_symbol(plugin, port))] = i;
    if (i == kInputPort || i == kOutputPort) continue;
    if (i == kLatencyPort) {
      lilv_instance_connect_port(instance_, i, &latency_);
      continue;
    }
    controls_[i] = defaults[i];
    lilv_instance_connect_port(instance_, i, &controls_[i]);
  }
  // The ports are all connected before the instance is activated, and the buffers stay in place
  // for its whole life.
  lilv_instance_connect_port(instance_, kInputPort, in_buffer_.data());
  lilv_instance_connect_port(instance_, kOutputPort, out_buffer_.data());
  lilv_instance_activate(instance_);
}

PluginRun::~PluginRun() {
  lilv_instance_deactivate(instance_);
  lilv_instance_free(instance_);
}

void PluginRun::set(const std::string& symbol, float value) {
  // An unknown symbol throws std::out_of_range. The instance sees a new value at its next block.
  controls_.at(index_of_.at(symbol)) = value;
}

float PluginRun::get(const std::string& symbol) const {
  return controls_.at(index_of_.at(symbol));
}

void PluginRun::run(int64_t end_frame, uint32_t block_frames,
                    const std::vector<Input>& inputs) {
  const LV2_URID midi_event = host_.map(LV2_MIDI__MidiEvent);
  // The last block is cut to fit: 1000 frames in blocks of 256 run as 256, 256, 256 and 232.
  // frame_ stays for the next call, which goes on from there.
  while (frame_ < end_frame) {
    const auto frames = static_cast<uint32_t>(
        std::min<int64_t>(block_frames, end_frame - frame_));
    LV2_Atom_Forge forge;
    LV2_URID_Map map{&host_, map_uri};
    lv2_atom_forge_init(&forge, &map);
    // Starts again at the front of the buffer, so the events of the block before are gone.
    lv2_atom_forge_set_buffer(
        &forge, reinterpret_cast<uint8_t*>(in_buffer_.data()), kBufferBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    // next_input_ is kept between calls, so a caller that runs in pieces must pass the same list
    // each time, sorted by frame. An input at the block's end frame waits for the next block.
    for (; next_input_ < inputs.size() &&
           inputs[next_input_].frame < frame_ + frames;
         ++next_input_) {
      const Input& in = inputs[next_input_];
      // Event times count from the block's start: frame 1000 in the block that begins at 768 gets
      // 232. An input whose frame has already passed is moved to 0.
      lv2_atom_forge_frame_time(&forge,
                                std::max<int64_t>(in.frame - frame_, 0));
      if (in.is_position) {
        const HostPosition& p = in.position;
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0,
                              host_.map(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, host_.map(LV2_TIME__frame));
        lv2_atom_forge_long(&forge, in.frame);
        lv2_atom_forge_key(&forge, host_.map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, static_cast<float>(p.speed));
        lv2_atom_forge_key(&forge, host_.map(LV2_TIME__bar));
        lv2_atom_forge_long(&forge, p.bar);
        lv2_atom_forge_key(&forge, host_.map(LV2_TIME__barBeat));
        lv2_atom_forge_float(&forge, static_cast<float>(p.bar_beat));
        lv2_atom_forge_key(&forge, host_.map(LV2_TIME__beatUnit));
        lv2_atom_forge_int(&forge, p.beat_unit);
        lv2_atom_forge_key(&forge, host_.map(LV2_TIME__beatsPerBar));
        lv2_atom_forge_float(&forge, static_cast<float>(p.beats_per_bar));
        lv2_atom_forge_key(&forge, host_.map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, static_cast<float>(p.bpm));
        // Closes the object, so that the events after it no longer count towards its size.
        lv2_atom_forge_pop(&forge, &object);
      } else {
        // Unpacks the low byte first: 0x5A3C90 becomes 90 3C 5A, a note-on for key 60 with
        // velocity 90.
        const uint8_t bytes[3] = {static_cast<uint8_t>(in.message),
                                  static_cast<uint8_t>(in.message >> 8),
                                  static_cast<uint8_t>(in.message >> 16)};
        // The mask catches status bytes C0 to DF, program change and channel pressure, which have
        // one data byte; other channel messages have two.
        const uint32_t size = (bytes[0] & 0xE0) == 0xC0 ? 2 : 3;
        lv2_atom_forge_atom(&forge, size, midi_event);
        // Also pads to the next 8-byte boundary, where the following event has to start.
        lv2_atom_forge_write(&forge, bytes, size);
      }
    }
    lv2_atom_forge_pop(&forge, &sequence);

    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(out_buffer_.data());
    out->atom.type = 0;
    // Before a run the size tells the plug-in how much room it has: 65536 less the 8-byte atom
    // header is 65528. It is set again for each block because the plug-in puts the size of its
    // output there.
    out->atom.size = kBufferBytes - sizeof(LV2_Atom);
    lilv_instance_run(instance_, frames);
    LV2_ATOM_SEQUENCE_FOREACH(out, event) {
      if (event->body.type != midi_event) continue;
      const auto* bytes = reinterpret_cast<const uint8_t*>(&event->body + 1);
      uint32_t message = 0;
      // The reverse of the packing on the way in. A two-byte message leaves the third byte 0, so
      // messages compare as plain numbers.
      for (uint32_t i = 0; i < event->body.size && i < 3; ++i)
        message |= uint32_t{bytes[i]} << (8 * i);
      // Block time becomes absolute time, with the plug-in's latency still in it; callers subtract
      // latency() themselves.
      output.push_back({frame_ + event->time.frames, message});
    }
    frame_ += frames;
  }
}

namespace {

// lilv passes one user pointer to the port callbacks, so what they need travels in this struct.
struct PortAccess {
  PluginRun* run;
  const LilvPlugin* plugin;
  LilvHost* host;
};

const void* port_value(const char* symbol, void* user, uint32_t* size,
                       uint32_t* type) {
  auto* access = static_cast<PortAccess*>(user);
  // The caller reads through the returned pointer after this function has ended, so the value
  // can't be a plain local. The next call on the thread overwrites it.
  static thread_local float value;
  try {
    value = access->run->get(symbol);
  } catch (const std::out_of_range&) {
    // The exception stops here, since it must not pass through lilv's C code; null says that there
    // is no value for the symbol.
    return nullptr;
  }
  *size = sizeof(float);
  *type = access->host->map(LV2_ATOM__Float);
  return &value;
}

void set_port_value(const char* symbol, void* user, const void* value,
                    uint32_t size, uint32_t type) {
  auto* access = static_cast<PortAccess*>(user);
  // A value of another type is left out, and the port keeps what it had.
  if (size != sizeof(float) || type != access->host->map(LV2_ATOM__Float))
    return;
  float v;
  // Copied as bytes, because the pointer comes without a promise of alignment for a float.
  std::memcpy(&v, value, sizeof v);
  access->run->set(symbol, v);
}

}  // namespace

std::string PluginRun::save_state() {
  PortAccess access{this, host_.plugin(), &host_};
  LV2_URID_Map map{&host_, map_uri};
  LV2_URID_Unmap unmap{&host_, unmap_uri};
  // Collects the plug-in's own state and, through port_value, the control values. The access
  // struct is needed during this call alone, so it can live on the stack.
  LilvState* state = lilv_state_new_from_instance(
      host_.plugin(), instance_, &map, nullptr, nullptr, nullptr, nullptr,
      port_value, &access, 0, host_.features());
  char* text = lilv_state_to_string(host_.world(), &map, &unmap, state,
                                    "urn:mossgrove:tarvel:test-state", nullptr);
  // Copied before the free, since lilv allocated the text and lilv_free must release it.
  std::string turtle = text;
  lilv_free(text);
  lilv_state_free(state);
  return turtle;
}

void PluginRun::restore_state(const std::string& turtle) {
  PortAccess access{this, host_.plugin(), &host_};
  LV2_URID_Map map{&host_, map_uri};
  LilvState* state =
      lilv_state_new_from_string(host_.world(), &map, turtle.c_str());
  if (!state) throw std::runtime_error("the saved state does not load");
  // Hands the plug-in its own state and the port values to set_port_value. The latter land in
  // controls_, where get sees them at once and the instance at its next run.
  lilv_state_restore(state, instance_, set_port_value, &access, 0,
                     host_.features());
  lilv_state_free(state);
}

}  // namespace tarvel::lv2_test
