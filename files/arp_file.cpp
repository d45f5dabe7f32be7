#include "files/arp_file.h"

#include "engine/tempo.h"
#include "files/open_for_reading.h"
#include "files/record_io.h"
#include "files/replace_file.h"

namespace tarvel {
namespace {

void apply_arp_settings(const StoredSettings& settings, DllData& data,
                        ArpObject* objects) {
  apply_objects(settings, objects);
  const StoredGlobals& g = settings.globals;
  set_tempo(data, g.tempo_x100);
  data.midi_thru = static_cast<int16_t>(g.midi_thru);
  data.sustain_pedal = static_cast<int16_t>(g.sustain_pedal);
  data.last_channel = static_cast<int16_t>(g.last_channel);
  data.program = static_cast<int16_t>(g.program);
  data.quantize = static_cast<int16_t>(g.quantize);
}

}  // namespace

LoadResult load_arp_file_from(FileLayer& layer, std::FILE* file, DllData& data,
                              ArpObject* objects) noexcept {
  begin_reading(layer, file);
  const auto magic = static_cast<uint32_t>(get_value(layer, 4));
  if (layer.ended_early) return LoadResult::EndedEarly;
  if (magic != kArpMagic) return LoadResult::WrongType;

  StoredSettings settings;
  for (ObjectRecord& record : settings.objects) {
    record = read_object_record(layer, kArpObjectValueBytes);
  }
  read_globals(layer, kArpGlobals, settings.globals);
  skip_bytes(layer, kArpReservedBytes);
  if (layer.ended_early) return LoadResult::EndedEarly;

  clamp_settings(settings);
  apply_arp_settings(settings, data, objects);
  return LoadResult::Loaded;
}

LoadResult load_arp_file(FileLayer& layer, const std::string& path,
                         DllData& data, ArpObject* objects) {
  const OpenedFile opened = open_for_reading(path);
  if (!opened.file) return opened.failure;
  LoadResult result = load_arp_file_from(layer, opened.file, data, objects);
  if (result != LoadResult::Loaded && std::ferror(opened.file))
    result = LoadResult::Unreadable;
  std::fclose(opened.file);
  return result;
}

bool write_arp_file_to(FileLayer& layer, std::FILE* file, const DllData& data,
                       const ArpObject* objects) noexcept {
  const StoredSettings settings = capture_settings(data, objects, {});
  begin_writing(layer, file);
  put_value(layer, static_cast<int32_t>(kArpMagic), 4);
  for (const ObjectRecord& record : settings.objects) {
    write_object_record(layer, record, kArpObjectValueBytes);
  }
  write_globals(layer, kArpGlobals, settings.globals);
  put_zeros(layer, kArpReservedBytes);
  put_value(layer, static_cast<int32_t>(kArpMagic), 4);
  return finish_writing(layer);
}

SaveResult save_arp_file(FileLayer& layer, const std::string& path,
                         const DllData& data, const ArpObject* objects) {
  return save_file_safely(path, [&](std::FILE* file) {
    return write_arp_file_to(layer, file, data, objects);
  });
}

}  // namespace tarvel
