// The full names of the chosen MIDI Out, MIDI In and Sync Source ports, in
// a small text file beside the setup file. The setup file keeps list
// indexes only, and an index means another port as soon as the system's
// port list changes; the names let the program find the same ports again.
//
// The file holds UTF-8 lines "key=value" with the keys out, in and sync
// (an empty value is "no port") and none, the lists the user left on "No
// device" in MIDI Setup. Unknown keys and lines without "=" are
// skipped, so a later program can add keys.
//
// Window thread only.
#pragma once

#include <string>

#include "files/load_result.h"

namespace tarvel {

inline constexpr const char* kPortNamesFileName = "arpeggio.ports";
inline constexpr const char* kPortNamesExtension = ".ports";

struct PortNames {
  std::string out;
  std::string in;
  std::string sync;
  bool operator==(const PortNames&) const = default;
};

// The whole file: the names, and the lists left on "No device" on purpose
// ("out", "in" or "out,in"; written only when there are any).
struct PortsFile {
  PortNames names;
  std::string none;
};

// The ports file that belongs to this setup file: same folder, same name
// with ".ports" for its extension ("a.set": "a.ports"; "arpeggio.set":
// "arpeggio.ports"), so that two setup files in one folder keep their own
// ports. A setup file that is itself named "*.ports" gets "*.ports.ports".
std::string port_names_path(const std::string& setup_path);

// The name every setup file's ports had before: "arpeggio.ports" in the
// setup file's folder. Read when the setup file's own is not there.
std::string shared_port_names_path(const std::string& setup_path);

// Reads the names; a key that is missing leaves its name empty. Anything
// but Loaded leaves names as they were. The file is opened without waiting
// and read only when it is a regular file (NotAFile: a FIFO, a device, a
// folder).
LoadResult load_port_names(const std::string& path, PortNames& names);
LoadResult load_ports_file(const std::string& path, PortsFile& file);

// The ports of a setup file as start-up reads them: its own ports file,
// else the shared one of the folder. read_path is the file that was read
// or that failed (empty when neither is there).
struct PortNamesRead {
  LoadResult result = LoadResult::Missing;
  std::string read_path;
};
PortNamesRead load_port_names_of_setup(const std::string& setup_path,
                                       PortsFile& file);

// Writes the names in place of the old file, which stays whole until the
// new one is on the disk. A name that holds a line break is written empty,
// since it could not be read back.
SaveResult save_port_names(const std::string& path, const PortNames& names);
SaveResult save_ports_file(const std::string& path, const PortsFile& file);

}  // namespace tarvel
