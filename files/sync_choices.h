// The sync choices beyond the window's Sync Source buttons (follow JACK
// transport, be JACK's tempo master, join an Ableton Link session, send
// MIDI clock), in a small text file beside the setup file: the setup file
// has no room for them, and its layout stays as it is.
//
// The file holds UTF-8 lines "key=value", the keys follow_jack_transport,
// tempo_master, ableton_link and send_midi_clock, each "on" or "off". A
// file that is missing, cannot be read or is no UTF-8 text leaves every
// choice off; a value other than "on" is off. Keys this program does not
// know are kept when it writes the file again, so that a later program's
// choices survive a run of this one.
//
// Window thread only.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "files/key_value_file.h"
#include "files/load_result.h"

namespace tarvel {

inline constexpr const char* kSyncFileExtension = ".sync";

struct SyncChoices {
  bool follow_jack_transport = false;
  bool tempo_master = false;
  bool ableton_link = false;
  bool send_midi_clock = false;
  bool operator==(const SyncChoices&) const = default;
};

// One choice's key in the file and its field, in the file's order.
struct SyncChoiceKey {
  const char* key;
  bool SyncChoices::*field;
};
inline constexpr std::array<SyncChoiceKey, 4> kSyncChoiceKeys = {{
    {"follow_jack_transport", &SyncChoices::follow_jack_transport},
    {"tempo_master", &SyncChoices::tempo_master},
    {"ableton_link", &SyncChoices::ableton_link},
    {"send_midi_clock", &SyncChoices::send_midi_clock},
}};

struct SyncFile {
  SyncChoices choices;
  // Lines of keys this program does not know, in the file's order.
  std::vector<KeyValueLine> other_keys;
};

// The sync file that belongs to this setup file: same folder, same name
// with ".sync" for its extension ("a.set": "a.sync"), as the ports file is
// named. A setup file that is itself named "*.sync" gets "*.sync.sync".
std::string sync_file_path(const std::string& setup_path);

// Reads the file. Loaded, or why not: Missing, Unreadable, NotAFile (a
// FIFO, a device, a folder: never waited on), WrongType (not UTF-8 text);
// anything but Loaded leaves every choice off and no other key.
LoadResult load_sync_file(const std::string& path, SyncFile& file);

// Writes the choices and the other keys in place of the old file, which
// stays whole until the new one is on the disk.
SaveResult save_sync_file(const std::string& path, const SyncFile& file);

}  // namespace tarvel
