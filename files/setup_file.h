// The setup file: every setting of the program between runs, 459 bytes of
// fixed layout. It is read once at start-up, before the window exists and
// before the engine starts, and written once when the window is destroyed.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/records.h"
#include "files/file_layer.h"
#include "files/load_result.h"
#include "files/stored_settings.h"

namespace tarvel {

inline constexpr uint32_t kSetupMagic = 0x05E8CECB;
inline constexpr int kSetupFileBytes = 459;
inline constexpr int kSetupObjectValueBytes = 4;
inline constexpr int kSetupReservedBytes = 184;

// The values after the four object records, in file order. The device
// indexes come as output, input, sync, not in their order in DllData.
inline constexpr std::array<GlobalField, 13> kSetupGlobals = {{
    {&StoredGlobals::out_device, 2},
    {&StoredGlobals::in_device, 2},
    {&StoredGlobals::sync_device, 2},
    {&StoredGlobals::external_sync, 1},
    {&StoredGlobals::timer_interval_ms, 4},
    {&StoredGlobals::tempo_x100, 2},
    {&StoredGlobals::midi_thru, 2},
    {&StoredGlobals::sustain_pedal, 2},
    {&StoredGlobals::last_channel, 2},
    {&StoredGlobals::program, 2},
    {&StoredGlobals::quantize, 2},
    {&StoredGlobals::window_left, 4},
    {&StoredGlobals::window_top, 4},
}};

// Reads the setup file into the records and the window position. Unless
// the result is Loaded, nothing has been changed. Values the window could
// not have produced are brought into its ranges; the tempo goes through
// set_tempo. Reading `program` sends nothing. Only a regular file is
// read, and opening it never waits (a FIFO under its name is NotAFile).
LoadResult load_setup(FileLayer& layer, const std::string& setup_path,
                      DllData& data, ArpObject* objects,
                      WindowPosition& position);
// The same from a file opened for reading (left open).
LoadResult load_setup_from(FileLayer& layer, std::FILE* file, DllData& data,
                           ArpObject* objects,
                           WindowPosition& position) noexcept;

// Writes the setup file from the records and the window's position. The
// file's folder is created when missing; the old file stays until the new
// one is complete on the disk (see save_file_safely).
SaveResult save_setup(FileLayer& layer, const std::string& setup_path,
                      const DllData& data, const ArpObject* objects,
                      WindowPosition position);
// The bytes of the setup file, written to an open file (left open).
bool write_setup_to(FileLayer& layer, std::FILE* file, const DllData& data,
                    const ArpObject* objects, WindowPosition position) noexcept;

}  // namespace tarvel
