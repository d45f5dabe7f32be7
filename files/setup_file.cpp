#include "files/setup_file.h"

#include <filesystem>
#include <system_error>

#include "engine/tempo.h"
#include "files/open_for_reading.h"
#include "files/record_io.h"
#include "files/replace_file.h"

namespace tarvel {
namespace {

void apply_setup(const StoredSettings& settings, DllData& data,
                 ArpObject* objects, WindowPosition& position) {
  apply_objects(settings, objects);
  const StoredGlobals& g = settings.globals;
  data.out_device = static_cast<int16_t>(g.out_device);
  data.in_device = static_cast<int16_t>(g.in_device);
  data.sync_device = static_cast<int16_t>(g.sync_device);
  data.external_sync = static_cast<uint8_t>(g.external_sync);
  data.timer_interval_ms = g.timer_interval_ms;
  set_tempo(data, g.tempo_x100);
  data.midi_thru = static_cast<int16_t>(g.midi_thru);
  data.sustain_pedal = static_cast<int16_t>(g.sustain_pedal);
  data.last_channel = static_cast<int16_t>(g.last_channel);
  data.program = static_cast<int16_t>(g.program);
  data.quantize = static_cast<int16_t>(g.quantize);
  position.window_left = g.window_left;
  position.window_top = g.window_top;
}

}  // namespace

LoadResult load_setup_from(FileLayer& layer, std::FILE* file, DllData& data,
                           ArpObject* objects,
                           WindowPosition& position) noexcept {
  begin_reading(layer, file);
  const auto magic = static_cast<uint32_t>(get_value(layer, 4));
  if (layer.ended_early) return LoadResult::EndedEarly;
  if (magic != kSetupMagic) return LoadResult::WrongType;

  StoredSettings settings;
  for (ObjectRecord& record : settings.objects) {
    record = read_object_record(layer, kSetupObjectValueBytes);
  }
  read_globals(layer, kSetupGlobals, settings.globals);
  skip_bytes(layer, kSetupReservedBytes);
  if (layer.ended_early) return LoadResult::EndedEarly;

  clamp_settings(settings);
  apply_setup(settings, data, objects, position);
  return LoadResult::Loaded;
}

LoadResult load_setup(FileLayer& layer, const std::string& setup_path,
                      DllData& data, ArpObject* objects,
                      WindowPosition& position) {
  const OpenedFile opened = open_for_reading(setup_path);
  if (!opened.file) return opened.failure;
  LoadResult result =
      load_setup_from(layer, opened.file, data, objects, position);
  if (result != LoadResult::Loaded && std::ferror(opened.file))
    result = LoadResult::Unreadable;
  std::fclose(opened.file);
  return result;
}

bool write_setup_to(FileLayer& layer, std::FILE* file, const DllData& data,
                    const ArpObject* objects,
                    WindowPosition position) noexcept {
  const StoredSettings settings = capture_settings(data, objects, position);
  begin_writing(layer, file);
  put_value(layer, static_cast<int32_t>(kSetupMagic), 4);
  for (const ObjectRecord& record : settings.objects) {
    write_object_record(layer, record, kSetupObjectValueBytes);
  }
  write_globals(layer, kSetupGlobals, settings.globals);
  put_zeros(layer, kSetupReservedBytes);
  return finish_writing(layer);
}

SaveResult save_setup(FileLayer& layer, const std::string& setup_path,
                      const DllData& data, const ArpObject* objects,
                      WindowPosition position) {
  // The folder in the user's configuration directory may not exist yet;
  // if it cannot be made, creating the file fails below.
  const std::filesystem::path folder =
      std::filesystem::path(setup_path).parent_path();
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  return save_file_safely(setup_path, [&](std::FILE* file) {
    return write_setup_to(layer, file, data, objects, position);
  });
}

}  // namespace tarvel
