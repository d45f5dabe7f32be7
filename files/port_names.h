// The full names of the chosen MIDI Out, MIDI In and Sync Source ports, in
// a small text file beside the setup file. The setup file keeps list
// indexes only, and an index means another port as soon as the system's
// port list changes; the names let the program find the same ports again.
//
// The file holds UTF-8 lines "key=value" with the keys out, in and sync;
// an empty value is "no port". Unknown keys and lines without "=" are
// skipped, so a later program can add keys.
//
// Window thread only.
#pragma once

#include <string>

#include "files/load_result.h"

namespace tarvel {

inline constexpr const char* kPortNamesFileName = "arpeggio.ports";

struct PortNames {
  std::string out;
  std::string in;
  std::string sync;
  bool operator==(const PortNames&) const = default;
};

// The ports file that belongs to this setup file: same folder.
std::string port_names_path(const std::string& setup_path);

// Reads the names; a key that is missing leaves its name empty. Anything
// but Loaded leaves names as they were.
LoadResult load_port_names(const std::string& path, PortNames& names);

// Writes the names in place of the old file, which stays whole until the
// new one is on the disk. A name that holds a line break is written empty,
// since it could not be read back.
SaveResult save_port_names(const std::string& path, const PortNames& names);

}  // namespace tarvel
