// Moving the settings the files store between the records and
// StoredSettings, following the tables of file_format.h.
//
// Window thread only.
#pragma once

#include "engine/records.h"
#include "files/file_format.h"
#include "files/stored_values.h"

namespace tarvel {

// Takes the values the files save from the records.
StoredSettings capture_settings(const DllData& data, const ArpObject* objects,
                                WindowPosition position) noexcept;

// Brings every value into the range the window keeps.
void clamp_settings(StoredSettings& settings) noexcept;

// Writes the object records' values into the four objects, and the global
// values that a file of `format` holds into their homes.
void apply_settings(const StoredSettings& settings, const FileFormat& format,
                    DllData& data, ArpObject* objects,
                    WindowPosition& position) noexcept;

}  // namespace tarvel
