// Records as the program has them at start-up, a scratch folder, and the
// bytes of files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/records.h"
#include "engine/tempo.h"
#include "files/file_layer.h"
#include "files/stored_settings.h"

namespace tarvel::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline Bytes little_endian(int32_t value, int width) {
  Bytes bytes;
  for (int i = 0; i < width; ++i)
    bytes.push_back(
        static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8 * i));
  return bytes;
}

inline void patch(Bytes& bytes, std::size_t offset, int32_t value, int width) {
  const Bytes encoded = little_endian(value, width);
  std::copy(encoded.begin(), encoded.end(), bytes.begin() + offset);
}

struct RecordStorage {
  DllData data{};
  ArpObject objects[kObjectCount];
};

// The records of one running program, with the values they have before any
// file is read: objects as constructed (object k on channel k), the
// window program's defaults in DllData.
struct Records {
 private:
  std::unique_ptr<RecordStorage> own_;

 public:
  DllData& data;
  ArpObject* const objects;

  // Records of their own.
  Records()
      : own_(std::make_unique<RecordStorage>()),
        data(own_->data),
        objects(own_->objects) {
    reset();
  }
  // Records kept elsewhere: the engine's own, for commands that reach the
  // engine through its exports.
  Records(DllData& records, ArpObject* object_records)
      : data(records), objects(object_records) {
    reset();
  }
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  void reset() {
    for (int k = 0; k < kObjectCount; ++k) {
      for (const ObjectRecordField& field : kObjectRecordFields)
        objects[k].*field.member = 0;
      objects[k].length_mode = kLengthLegato;
      objects[k].use_16 = 1;
      objects[k].channel = k;
    }
    data.out_device = 0;
    data.in_device = 0;
    data.sync_device = 0;
    data.external_sync = 0;
    data.timer_interval_ms = 6;
    set_tempo(data, kDefaultTempoX100);
    data.midi_thru = 1;
    data.sustain_pedal = 0;
    data.last_channel = 0;
    data.program = 0;
    data.quantize = 0;
  }

  // Every value a file touches, in range but none at its default.
  void set_unusual_values() {
    for (int k = 0; k < kObjectCount; ++k) {
      ArpObject& o = objects[k];
      o.use_4 = k % 2;
      o.use_4t = 1;
      o.use_8 = (k + 1) % 2;
      o.use_8t = 1;
      o.use_16 = 0;
      o.use_16t = 1;
      o.use_32 = k == 3;
      o.channel = k == 2 ? -1 : 15 - k;
      o.pattern = 5 - k;
      o.length_mode = k % 3;
      o.octaves = 3 - k;
      o.on_restarts = 1;
      o.off_restarts = k % 2;
      o.crescendo = -99 + 10 * k;
      o.transpose = 99 - 7 * k;
    }
    data.out_device = 3;
    data.in_device = 2;
    data.sync_device = 4;
    data.external_sync = 1;
    data.timer_interval_ms = 17;
    set_tempo(data, 9000);
    data.midi_thru = 0;
    data.sustain_pedal = 1;
    data.last_channel = 9;
    data.program = 42;
    data.quantize = 1;
  }

  StoredSettings snapshot(WindowPosition position = {}) const {
    StoredSettings settings = capture_settings(data, objects, position);
    return settings;
  }
};

inline bool same_settings(const StoredSettings& a, const StoredSettings& b) {
  return a == b;
}

// Only what an arpeggio file holds.
inline bool same_arp_settings(const StoredSettings& a,
                              const StoredSettings& b) {
  const StoredGlobals& x = a.globals;
  const StoredGlobals& y = b.globals;
  return a.objects == b.objects && x.tempo_x100 == y.tempo_x100 &&
         x.midi_thru == y.midi_thru && x.sustain_pedal == y.sustain_pedal &&
         x.last_channel == y.last_channel && x.program == y.program &&
         x.quantize == y.quantize;
}

// A fresh folder for each test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    static int made = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("tarvel-files-" + std::to_string(::getpid()) + "-" +
             std::to_string(++made));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tarvel::testing
