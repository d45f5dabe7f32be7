// Where the setup file lives. A portable install keeps it beside the
// executable; an installed program, whose folder the user cannot write,
// keeps it in the user's configuration directory.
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
};

// The choice itself: beside the executable when a setup file is already
// there or the folder is writable; else <config>/tarvel/arpeggio.set,
// where <config> is $XDG_CONFIG_HOME when it is an absolute path and
// ~/.config otherwise.
std::string choose_setup_path(const SetupPathFacts& facts);

// Looks at the running program (/proc/self/exe) and the environment.
std::string build_setup_path();

// The folder of the running executable; empty when it cannot be told.
std::string executable_directory();

}  // namespace tarvel
