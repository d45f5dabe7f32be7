/*
 * Moves records and globals through the file layer value by value, in array or layout order. No
 * count or tag is written here, so reading needs the same widths and layout as writing.
 */
#include "files/record_io.h"

namespace tarvel {

void write_object_record(FileLayer& layer, const ObjectRecord& record,
                         int width) noexcept {
  for (int32_t value : record) put_value(layer, value, width);
}

ObjectRecord read_object_record(FileLayer& layer, int width) noexcept {
  ObjectRecord record{};
  for (int32_t& value : record) value = get_value(layer, width);
  return record;
}

void write_globals(FileLayer& layer, std::span<const GlobalField> layout,
                   const StoredGlobals& globals) noexcept {
  for (const GlobalField& field : layout) {
    put_value(layer, globals.*field.member, field.width);
  }
}

void read_globals(FileLayer& layer, std::span<const GlobalField> layout,
                  StoredGlobals& globals) noexcept {
  // A member that the layout does not list keeps its earlier value.
  for (const GlobalField& field : layout) {
    globals.*field.member = get_value(layer, field.width);
  }
}

}  // namespace tarvel
