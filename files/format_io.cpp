/*
 * Moves the program's settings between its records and a file laid out as a FileFormat describes.
 * Loading checks the magic number, reads into a local StoredSettings, clamps it and only then
 * applies it, so each early return comes before anything of the caller's is touched. Saving
 * captures the settings first and then writes them. read_settings and write_settings have to stay
 * mirror images: objects, global values, reserved bytes.
 */
#include "files/format_io.h"

#include "files/open_for_reading.h"
#include "files/stored_settings.h"

namespace tarvel {
namespace {

void read_settings(FileLayer& layer, const FileFormat& format,
                   StoredSettings& settings) noexcept {
  for (ObjectRecord& record : settings.objects) {
    for (int32_t& value : record)
      value = get_value(layer, format.object_value_bytes);
  }
  // The order of kGlobalValues is the order in the file. A value the format does not hold takes up
  // no bytes, so the test here must match the one in write_settings.
  for (const GlobalValue& value : kGlobalValues) {
    if (holds(format, value))
      settings.globals.*value.member = get_value(layer, value.home.width);
  }
  skip_bytes(layer, format.reserved_bytes);
}

void write_settings(FileLayer& layer, const FileFormat& format,
                    const StoredSettings& settings) noexcept {
  for (const ObjectRecord& record : settings.objects) {
    for (int32_t value : record)
      put_value(layer, value, format.object_value_bytes);
  }
  for (const GlobalValue& value : kGlobalValues) {
    if (holds(format, value))
      put_value(layer, settings.globals.*value.member, value.home.width);
  }
  put_zeros(layer, format.reserved_bytes);
}

}  // namespace

LoadResult load_format_from(FileLayer& layer, std::FILE* file,
                            const FileFormat& format, DllData& data,
                            ArpObject* objects,
                            WindowPosition& position) noexcept {
  begin_reading(layer, file);
  const auto magic = static_cast<uint32_t>(get_value(layer, kMagicBytes));
  // Asked before the magic is compared, so that a file too short to hold one counts as EndedEarly
  // and not as WrongType.
  if (layer.ended_early) return LoadResult::EndedEarly;
  if (magic != format.magic) return LoadResult::WrongType;

  StoredSettings settings;
  read_settings(layer, format, settings);
  if (layer.ended_early) return LoadResult::EndedEarly;

  clamp_settings(settings);
  apply_settings(settings, format, data, objects, position);
  return LoadResult::Loaded;
}

LoadResult load_format_file(FileLayer& layer, const std::string& path,
                            const FileFormat& format, DllData& data,
                            ArpObject* objects, WindowPosition& position) {
  const OpenedFile opened = open_for_reading(path);
  if (!opened.file) return opened.failure;
  LoadResult result =
      load_format_from(layer, opened.file, format, data, objects, position);
  // A read error can look like an early end or a wrong magic, so the stream's error flag overrules
  // both. It has to be asked before fclose.
  if (result != LoadResult::Loaded && std::ferror(opened.file))
    result = LoadResult::Unreadable;
  std::fclose(opened.file);
  return result;
}

bool write_format_to(FileLayer& layer, std::FILE* file,
                     const FileFormat& format, const DllData& data,
                     const ArpObject* objects,
                     WindowPosition position) noexcept {
  const StoredSettings settings = capture_settings(data, objects, position);
  begin_writing(layer, file);
  put_value(layer, static_cast<int32_t>(format.magic), kMagicBytes);
  write_settings(layer, format, settings);
  // load_format_from stops after the reserved bytes and does not look at this second copy.
  if (format.magic_at_end)
    put_value(layer, static_cast<int32_t>(format.magic), kMagicBytes);
  // The puts above are not checked one by one; this result answers for the whole write.
  return finish_writing(layer);
}

}  // namespace tarvel
