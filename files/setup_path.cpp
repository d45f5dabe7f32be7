/*
 * Picks the setup file's location in two steps: build_setup_location gathers facts from the
 * running process, the file system and the environment, and choose_setup_location decides from
 * those facts alone. The decision therefore depends on nothing but its argument and can be
 * exercised with made-up facts.
 */
#include "files/setup_path.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tarvel {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string join(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

std::string config_setup_path(const SetupPathFacts& facts) {
  // A relative $XDG_CONFIG_HOME is to be ignored, as an unset one.
  std::string config = facts.xdg_config_home;
  // The empty test must come first, since front() needs a character. With home "/home/u" the
  // result is "/home/u/.config/tarvel/arpeggio.set"; with no home either, it starts at the current
  // folder.
  if (config.empty() || config.front() != '/') {
    config = join(facts.home.empty() ? "." : facts.home, ".config");
  }
  return join(join(config, kConfigFolderName), kSetupFileName);
}

}  // namespace

SetupLocation choose_setup_location(const SetupPathFacts& facts) {
  if (!facts.executable_directory.empty() && !facts.installed &&
      (facts.setup_file_beside || facts.directory_writable)) {
    return {join(facts.executable_directory, kSetupFileName),
            config_setup_path(facts)};
  }
  return {config_setup_path(facts), {}};
}

SetupLocation explicit_setup_location(std::string path) {
  return {std::move(path), {}};
}

std::string executable_directory() {
  std::error_code error;
  const std::filesystem::path executable =
      std::filesystem::read_symlink("/proc/self/exe", error);
  // An empty result makes build_setup_location skip the checks beside the program, and the choice
  // falls to the configuration directory.
  if (error) return {};
  return executable.parent_path().string();
}

SetupLocation build_setup_location() {
  SetupPathFacts facts;
  facts.executable_directory = executable_directory();
  if (!facts.executable_directory.empty()) {
    const std::string beside = join(facts.executable_directory, kSetupFileName);
    // F_OK asks only whether the name exists, so a file that cannot be read still selects this
    // location.
    facts.setup_file_beside = ::access(beside.c_str(), F_OK) == 0;
    facts.directory_writable =
        ::access(facts.executable_directory.c_str(), W_OK) == 0;
    const std::string data =
        join(facts.executable_directory, kInstalledDataFolder);
    facts.installed = ::access(data.c_str(), F_OK) == 0;
  }
  facts.xdg_config_home = environment("XDG_CONFIG_HOME");
  facts.home = environment("HOME");
  return choose_setup_location(facts);
}

}  // namespace tarvel
