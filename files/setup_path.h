// Where the setup file lives. A portable install keeps it beside the
// executable; an installed program, whose folder the user cannot write,
// keeps it in the user's configuration directory. A file beside a program
// whose folder takes no new files (the file itself writable) cannot be
// replaced safely, so its saves go to the configuration directory, and
// start-up reads whichever of the two copies is newer.
//
// Window thread only.
#pragma once

#include <string>

namespace tarvel {

inline constexpr const char* kSetupFileName = "arpeggio.set";
inline constexpr const char* kConfigFolderName = "tarvel";

struct SetupPathFacts {
  std::string executable_directory;  // with no trailing slash
  bool setup_file_beside = false;    // arpeggio.set already there
  bool directory_writable = false;
  std::string xdg_config_home;  // $XDG_CONFIG_HOME, empty when unset
  std::string home;             // $HOME, empty when unset
  // The program runs from an install (<prefix>/bin beside
  // <prefix>/share/tarvel), whose folder belongs to the system even when
  // it can be written (a root user, a prefix of the user's own).
  bool installed = false;
};

// The folder, relative to the executable's, that only an install has.
inline constexpr const char* kInstalledDataFolder = "../share/tarvel";

struct SetupLocation {
  // Read at start-up and saved to at exit.
  std::string path;
  // Saved to instead when the folder of path takes no new files; read at
  // start-up when it is newer than path. Empty: none.
  std::string fallback;

  bool operator==(const SetupLocation&) const = default;
};

// The choice itself: beside the executable of a program that is not
// installed when a setup file is already there or the folder is writable, with
// the configuration directory's file as the fallback; else
// <config>/tarvel/arpeggio.set alone, where <config> is $XDG_CONFIG_HOME when
// it is an absolute path and ~/.config otherwise.
SetupLocation choose_setup_location(const SetupPathFacts& facts);

// Looks at the running program (/proc/self/exe) and the environment.
SetupLocation build_setup_location();

// A setup file named by the user or a session: that file alone, with no
// fallback.
SetupLocation explicit_setup_location(std::string path);

// The folder of the running executable; empty when it cannot be told.
std::string executable_directory();

}  // namespace tarvel
