// Reading and writing the parts of StoredSettings through the file layer,
// each value with the width its file gives it.
//
// Window thread only.
#pragma once

#include <span>

#include "files/file_layer.h"
#include "files/stored_settings.h"

namespace tarvel {

// The object record: 15 values of `width` bytes in kObjectRecordFields'
// order. The writer stores the low `width` bytes of each value.
void write_object_record(FileLayer& layer, const ObjectRecord& record,
                         int width) noexcept;
ObjectRecord read_object_record(FileLayer& layer, int width) noexcept;

void write_globals(FileLayer& layer, std::span<const GlobalField> layout,
                   const StoredGlobals& globals) noexcept;
void read_globals(FileLayer& layer, std::span<const GlobalField> layout,
                  StoredGlobals& globals) noexcept;

}  // namespace tarvel
