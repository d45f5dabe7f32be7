// Writes a setup file or an arpeggio file with the program's own writer,
// for the render tests: the settings of a first start, changed by the
// arguments.
//   tarvel_write_settings setup|arp FILE [NAME=VALUE ...]
// NAME is tempo (BPM), thru, sustain, quantize, or K.FIELD for object K
// (0 to 3) with FIELD one of the object's settings (channel, pattern,
// octaves, length_mode, use_16, transpose, ...); VALUE a whole number.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/records.h"
#include "engine/setting_ranges.h"
#include "engine/tempo.h"
#include "files/arp_file.h"
#include "files/setup_file.h"

namespace {

using tarvel::ArpObject;
using tarvel::SharedField;

// Ties a FIELD name from the command line to a pointer to the member it sets, so one loop can
// reach any listed setting of any object. Each listed member has to be a SharedField<int32_t>.
struct ObjectField {
  const char* name;
  SharedField<int32_t> ArpObject::*member;
};

constexpr ObjectField kObjectFields[] = {
    {"channel", &ArpObject::channel},
    {"pattern", &ArpObject::pattern},
    {"octaves", &ArpObject::octaves},
    {"length_mode", &ArpObject::length_mode},
    {"on_restarts", &ArpObject::on_restarts},
    {"off_restarts", &ArpObject::off_restarts},
    {"crescendo", &ArpObject::crescendo},
    {"transpose", &ArpObject::transpose},
    {"use_32", &ArpObject::use_32},
    {"use_16t", &ArpObject::use_16t},
    {"use_16", &ArpObject::use_16},
    {"use_8t", &ArpObject::use_8t},
    {"use_8", &ArpObject::use_8},
    {"use_4t", &ArpObject::use_4t},
    {"use_4", &ArpObject::use_4},
};

// Returns false for an unknown name, before anything is stored; main then ends with exit code 2
// and writes no file.
bool set_value(tarvel::DllData& data, ArpObject* objects,
               const std::string& name, int32_t value) {
  if (name == "tempo") {
    // The argument is in whole BPM, but the tempo is kept in finer steps, kTempoUnit of them to
    // one BPM, so it is scaled first.
    tarvel::set_tempo(data, value * tarvel::kTempoUnit);
  } else if (name == "thru") {
    data.midi_thru = static_cast<int16_t>(value);
  } else if (name == "sustain") {
    data.sustain_pedal = static_cast<int16_t>(value);
  } else if (name == "quantize") {
    data.quantize = static_cast<int16_t>(value);
  } else if (name.size() > 2 && name[1] == '.' && name[0] >= '0' &&
             name[0] < '0' + tarvel::kObjectCount) {
    // The condition above has bounded the digit, so the index stays inside the array: "2.pattern"
    // gives '2' - '0' = 2.
    ArpObject& object = objects[name[0] - '0'];
    for (const ObjectField& field : kObjectFields) {
      // Compares everything after the dot, not just a prefix, so "1.use_16t" does not match
      // use_16.
      if (name.compare(2, std::string::npos, field.name) != 0) continue;
      object.*field.member = value;
      return true;
    }
    return false;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s setup|arp FILE [NAME=VALUE ...]\n",
                 argv[0]);
    return 2;
  }
  tarvel::DllData data{};
  ArpObject objects[tarvel::kObjectCount] = {ArpObject(0), ArpObject(1),
                                             ArpObject(2), ArpObject(3)};
  // The defaults go in before the arguments are read, so an argument overrides them, and the later
  // of two equal names wins.
  tarvel::set_tempo(data, tarvel::kDefaultTempoX100);
  data.midi_thru = tarvel::kDefaultMidiThru;
  data.timer_interval_ms = tarvel::kDefaultTimerIntervalMs;
  for (int i = 3; i < argc; ++i) {
    const char* equals = std::strchr(argv[i], '=');
    // Without an equals sign the test stops here, so the pointer arithmetic below never runs on
    // null.
    if (!equals || !set_value(data, objects,
                              std::string(argv[i], static_cast<std::size_t>(
                                                       equals - argv[i])),
                              static_cast<int32_t>(std::atoi(equals + 1)))) {
      std::fprintf(stderr, "%s: cannot set %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  tarvel::FileLayer layer;
  const std::string kind = argv[1];
  // Any first argument other than "arp" selects the setup writer.
  const tarvel::SaveResult saved =
      kind == "arp" ? tarvel::save_arp_file(layer, argv[2], data, objects)
                    : tarvel::save_setup(layer, argv[2], data, objects, {});
  // Exit code 1 means the file could not be saved, as distinct from 2 for bad arguments.
  return saved == tarvel::SaveResult::Saved ? 0 : 1;
}
