#include "platform/lv2/plugin_instance.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>

#include "engine/tempo.h"
#include "engine/tick_scheduler.h"
#include "platform/midi_protocol.h"
#include "platform/time_units.h"

namespace tarvel::lv2 {
namespace {

// The engine's clock starts here, on a whole millisecond, as the offline
// render's does: the plug-in and the render step alike from frame 0.
constexpr double kClockOriginUs = offline::kClockOriginUs;
constexpr double kUsPerSecond = tarvel::kUsPerSecond;
// The longest a message waits for the clock step that computes it (a tick
// is computed in the step after it is crossed, which runs once the clock
// is a whole millisecond past it): the latency the plug-in reports.
constexpr double kComputeDelayUs = 3000.0;
// A host position further than this from where the plug-in's own count of
// the host's beats puts it is a relocation, not rounding.
constexpr double kRelocateTicks = 0.5;

int32_t read_port(const float* port, const PortRange& range) noexcept {
  const float value = *port;
  if (!(value == value)) return range.min;  // NaN
  return std::clamp(static_cast<int32_t>(std::lround(value)), range.min,
                    range.max);
}

bool number_of(const LV2_Atom* atom, const Urids& urids,
               double& value) noexcept {
  if (!atom) return false;
  if (atom->type == urids.atom_float)
    value = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
  else if (atom->type == urids.atom_double)
    value = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
  else if (atom->type == urids.atom_int)
    value = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
  else if (atom->type == urids.atom_long)
    value =
        static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
  else
    return false;
  return true;
}

}  // namespace

Urids::Urids(const LV2_URID_Map& map) noexcept {
  auto id = [&](const char* uri) { return map.map(map.handle, uri); };
  midi_event = id(LV2_MIDI__MidiEvent);
  position = id(LV2_TIME__Position);
  bar = id(LV2_TIME__bar);
  bar_beat = id(LV2_TIME__barBeat);
  beat = id(LV2_TIME__beat);
  beats_per_bar = id(LV2_TIME__beatsPerBar);
  beat_unit = id(LV2_TIME__beatUnit);
  beats_per_minute = id(LV2_TIME__beatsPerMinute);
  speed = id(LV2_TIME__speed);
  atom_double = id(LV2_ATOM__Double);
  atom_float = id(LV2_ATOM__Float);
  atom_int = id(LV2_ATOM__Int);
  atom_long = id(LV2_ATOM__Long);
  atom_object = id(LV2_ATOM__Object);
  atom_blank = id(LV2_ATOM__Blank);
}

PluginInstance::PluginInstance(double sample_rate,
                               const LV2_URID_Map& map) noexcept
    : sample_rate_(sample_rate),
      urids_(map),
      latency_frames_(static_cast<int64_t>(std::ceil(
                          kComputeDelayUs * sample_rate / kUsPerSecond)) +
                      1),
      map_(map),
      host_(frame_map_, latency_frames_),
      engine_(host_),
      driver_(engine_, host_) {
  // The forge maps its URIs here: a host's map may lock or allocate.
  lv2_atom_forge_init(&forge_, &map_);
  DllData& data = engine_.data();
  set_tempo(data, kDefaultTempoX100);
  data.midi_thru = kDefaultMidiThru;
  engine_us_ = kClockOriginUs;
  us_per_frame_ = kUsPerSecond / sample_rate_;
  frame_map_.begin(0, engine_us_, us_per_frame_);
  driver_.start(static_cast<int64_t>(kClockOriginUs));
}

PluginInstance::~PluginInstance() {
  driver_.stop();
}

void PluginInstance::connect(uint32_t port, void* data) noexcept {
  switch (port) {
    case kPortInput:
      input_ = static_cast<const LV2_Atom_Sequence*>(data);
      break;
    case kPortOutput: output_ = static_cast<LV2_Atom_Sequence*>(data); break;
    case kPortLatency: latency_port_ = static_cast<float*>(data); break;
    default:
      if (port < kPortCount) controls_[port] = static_cast<const float*>(data);
      break;
  }
}

bool PluginInstance::following_host() const noexcept {
  return sync_ == kSyncHost;
}

void PluginInstance::begin_segment() noexcept {
  if (following_host() && host_time_.rolling) {
    const double ticks_per_frame = host_time_.bpm * host_time_.speed / 60.0 *
                                   host_time_.ticks_per_beat / sample_rate_;
    const double us_per_tick =
        kUnitsPerTick * kClockStepUs / engine_.data().tick_increment;
    us_per_frame_ = ticks_per_frame * us_per_tick;
  } else {
    us_per_frame_ = kUsPerSecond / sample_rate_;
  }
  frame_map_.begin(frame_, engine_us_, us_per_frame_);
}

void PluginInstance::advance_to(int64_t frame) noexcept {
  if (frame <= frame_) return;
  const double frames = static_cast<double>(frame - frame_);
  engine_us_ += frames * us_per_frame_;
  if (host_time_.rolling) {
    host_time_.ticks += frames * host_time_.bpm * host_time_.speed / 60.0 *
                        host_time_.ticks_per_beat / sample_rate_;
  }
  frame_ = frame;
  driver_.run_to(std::llround(engine_us_));
}

// Puts the engine's tick position where the host is now, as if its clock
// had been running there: the clock step that ran last began at last_step
// and its advance carries the position over the 2 ms from there.
void PluginInstance::place_at_host_position(bool jump) noexcept {
  DllData& data = engine_.data();
  const double position = std::max(host_time_.ticks, 0.0) * kUnitsPerTick;
  const int32_t increment = data.tick_increment;
  const int64_t last_step_us =
      (static_cast<int64_t>(data.next_due_ms.load()) - kClockStepMs) * kUsPerMs;
  const double elapsed = engine_us_ - static_cast<double>(last_step_us);
  const double before = position - elapsed / kClockStepUs * increment;
  data.tick_accumulator = before + increment;
  engine_.set_last_advance(ClockCrossing{last_step_us, before, increment});
  data.target_tick =
      static_cast<int32_t>(std::floor((before + increment) / kUnitsPerTick));
  if (jump) {
    data.tick = static_cast<int32_t>(std::ceil(position / kUnitsPerTick));
  }
}

// As the engine's own Song Position: what sounds ends; the keys held play
// on from the new place, their rhythm starting afresh there (on the
// quantize grid when Quantize is on), not carried over from the old one.
void PluginInstance::play_on_from_new_place() noexcept {
  engine_.switch_off_sounding_notes();
  for (int k = 0; k < kObjectCount; ++k) {
    ArpObject& object = engine_.objects()[k];
    if (object.is_empty()) continue;
    object.countdown = 0;
    object.wait_for_grid = 1;
  }
}

void PluginInstance::start_with_host() noexcept {
  place_at_host_position(true);
  engine_.data().stopped = 0;
}

// As the window's Stop: stopped, then every note the objects play ended.
void PluginInstance::stop_with_host() noexcept {
  engine_.data().stopped = 1;
  engine_.flush();
}

void PluginInstance::read_position(const LV2_Atom_Object* object) noexcept {
  const LV2_Atom *bar = nullptr, *bar_beat = nullptr, *beat = nullptr,
                 *beats_per_bar = nullptr, *beat_unit = nullptr, *bpm = nullptr,
                 *speed = nullptr;
  lv2_atom_object_get(object, urids_.bar, &bar, urids_.bar_beat, &bar_beat,
                      urids_.beat, &beat, urids_.beats_per_bar, &beats_per_bar,
                      urids_.beat_unit, &beat_unit, urids_.beats_per_minute,
                      &bpm, urids_.speed, &speed, 0);
  HostTime next = host_time_;
  double value = 0.0;
  if (number_of(bpm, urids_, value) && value > 0.0) next.bpm = value;
  if (number_of(speed, urids_, value)) {
    next.speed = value;
    next.rolling = value > 0.0;
  }
  if (number_of(beat_unit, urids_, value) && value >= 1.0)
    next.ticks_per_beat = kTicksPerQuarter * 4.0 / value;
  double bar_number = 0.0, in_bar = 0.0, per_bar = 0.0;
  if (number_of(bar, urids_, bar_number) &&
      number_of(bar_beat, urids_, in_bar) &&
      number_of(beats_per_bar, urids_, per_bar)) {
    next.ticks = (bar_number * per_bar + in_bar) * next.ticks_per_beat;
  } else if (number_of(beat, urids_, value)) {
    next.ticks = value * next.ticks_per_beat;
  }
  next.known = true;

  const HostTime previous = host_time_;
  host_time_ = next;
  if (!following_host()) {
    begin_segment();
    return;
  }
  if (next.bpm != previous.bpm) {
    set_tempo(
        engine_.data(),
        std::clamp(static_cast<int32_t>(std::lround(next.bpm * kTempoUnit)),
                   int32_t{kMinTempoX100}, int32_t{kMaxTempoX100}));
  }
  if (next.rolling && !previous.rolling) {
    start_with_host();
  } else if (!next.rolling && previous.rolling) {
    stop_with_host();
  } else if (next.rolling) {
    const bool relocated =
        std::abs(next.ticks - previous.ticks) > kRelocateTicks;
    if (relocated) play_on_from_new_place();
    place_at_host_position(relocated);
  }
  begin_segment();
}

// A change of source is a Stop and, when the new clock runs, a Start.
void PluginInstance::follow_sync_source() noexcept {
  DllData& data = engine_.data();
  stop_with_host();
  if (following_host()) {
    if (host_time_.known) {
      set_tempo(data,
                std::clamp(static_cast<int32_t>(
                               std::lround(host_time_.bpm * kTempoUnit)),
                           int32_t{kMinTempoX100}, int32_t{kMaxTempoX100}));
    }
    if (host_time_.rolling) start_with_host();
  } else {
    set_tempo(data, own_tempo_ * kTempoUnit);
    data.stopped = 0;
  }
  begin_segment();
}

void PluginInstance::apply_global(GlobalSetting setting,
                                  int32_t value) noexcept {
  DllData& data = engine_.data();
  switch (setting) {
    case GlobalSetting::kSync:
      sync_ = value;
      follow_sync_source();
      break;
    case GlobalSetting::kTempo:
      own_tempo_ = value;
      if (!following_host()) {
        set_tempo(data, value * kTempoUnit);
        begin_segment();
      }
      break;
    case GlobalSetting::kMidiThru:
      // As the window's check box: what the old setting let through ends.
      data.midi_thru = static_cast<int16_t>(value);
      engine_.flush();
      break;
    case GlobalSetting::kSustain:
      data.sustain_pedal = static_cast<int16_t>(value);
      break;
    case GlobalSetting::kQuantize:
      data.quantize = static_cast<int16_t>(value);
      break;
    case GlobalSetting::kSeed:
      if (value != 0) engine_.seed_random(static_cast<uint32_t>(value));
      break;
  }
}

void PluginInstance::apply_ports() noexcept {
  uint32_t index = kFirstGlobalPort;
  for (const GlobalPort& port : kGlobalPorts) {
    const float* control = controls_[index];
    if (control && (first_run_ || *control != seen_[index])) {
      seen_[index] = *control;
      const int32_t value = read_port(control, port.range);
      if (first_run_ || value != applied_[index]) {
        applied_[index] = value;
        apply_global(port.setting, value);
      }
    }
    ++index;
  }
  ArpObject* objects = engine_.objects();
  for (int k = 0; k < kObjectCount; ++k) {
    for (std::size_t s = 0; s < kObjectPorts.size(); ++s) {
      const uint32_t i = object_port_index(k, s);
      const ObjectPort& port = kObjectPorts[s];
      if (!controls_[i] || (!first_run_ && *controls_[i] == seen_[i])) continue;
      seen_[i] = *controls_[i];
      const int32_t value = read_port(controls_[i], port.range);
      if (value == objects[k].*port.field) continue;
      if (port.field == &ArpObject::channel) {
        engine_.flush_and_set_channel(k, value);
      } else {
        objects[k].*port.field = value;
      }
    }
  }
  first_run_ = false;
}

void PluginInstance::deliver(const uint8_t* bytes, uint32_t size) noexcept {
  if (size < 1 || size > 3) return;
  const ShortMessage message = ShortMessage::make(
      bytes[0], size > 1 ? bytes[1] : 0, size > 2 ? bytes[2] : 0);
  if (!message.is_channel_message()) return;
  driver_.deliver(message.packed());
}

void PluginInstance::run(uint32_t frames) noexcept {
  const int64_t block_start = frame_;
  const int64_t block_end = frame_ + frames;
  if (latency_port_) *latency_port_ = static_cast<float>(latency_frames_);
  begin_segment();
  apply_ports();

  if (input_) {
    LV2_ATOM_SEQUENCE_FOREACH(input_, event) {
      const int64_t at =
          block_start + std::clamp<int64_t>(event->time.frames, 0, frames);
      advance_to(at);
      const LV2_Atom& body = event->body;
      if (body.type == urids_.midi_event) {
        deliver(reinterpret_cast<const uint8_t*>(&body + 1), body.size);
      } else if ((body.type == urids_.atom_object ||
                  body.type == urids_.atom_blank) &&
                 body.size >= sizeof(LV2_Atom_Object_Body)) {
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&body);
        if (object->body.otype == urids_.position) read_position(object);
      }
    }
  }
  advance_to(block_end);

  if (output_) write_due(block_start, block_end);
}

// Writes, in order, every message kept that goes out before block_end, as
// far as the output buffer takes them; the rest wait for the next block.
void PluginInstance::write_due(int64_t block_start,
                               int64_t block_end) noexcept {
  // A MIDI event: its time, its atom header and up to 3 bytes, padded.
  constexpr uint32_t kEventBytes = sizeof(LV2_Atom_Event) + 8;
  LV2_Atom_Forge& forge = forge_;
  const uint32_t capacity = output_->atom.size;
  lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(output_),
                            capacity);
  LV2_Atom_Forge_Frame sequence;
  lv2_atom_forge_sequence_head(&forge, &sequence, 0);
  int64_t last = 0;
  while (const PluginHost::Due* due = host_.front()) {
    if (due->frame >= block_end) break;
    const int64_t at = std::max(due->frame - block_start, last);
    const ShortMessage message(due->message);
    const uint8_t bytes[3] = {message.status(), message.data1(),
                              message.data2()};
    const auto size =
        static_cast<uint32_t>(channel_message_length(message.status()));
    if (forge.offset + kEventBytes > capacity) break;
    lv2_atom_forge_frame_time(&forge, at);
    lv2_atom_forge_atom(&forge, size, urids_.midi_event);
    lv2_atom_forge_write(&forge, bytes, size);
    last = at;
    host_.pop();
  }
  lv2_atom_forge_pop(&forge, &sequence);
}

}  // namespace tarvel::lv2
