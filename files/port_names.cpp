/*
 * Turns port names into "key=value" text and back through one table of keys that both directions
 * walk, so a key and its field are paired in a single place. Loading reads the whole text, parses
 * it into a fresh record and hands that over only on success. Saving builds the whole text in
 * memory and passes it to save_file_safely. The start-up read chains two loads, the setup file's
 * own ports file and then the folder's shared one.
 */
#include "files/port_names.h"

#include <array>
#include <cstdio>
#include <filesystem>

#include "files/key_value_file.h"
#include "files/replace_file.h"

namespace tarvel {
namespace {

struct Key {
  const char* text;
  // Gives a writable reference, so the parser assigns through it and the writer reads through it;
  // that is why save_ports_file works on a copy of its const argument.
  std::string& (*field)(PortsFile&);
  // An empty port is written ("no port"); an empty "none" is left out.
  bool written_empty;
};

constexpr std::array<Key, 4> kKeys = {{
    {"out", [](PortsFile& f) -> std::string& { return f.names.out; }, true},
    {"in", [](PortsFile& f) -> std::string& { return f.names.in; }, true},
    {"sync", [](PortsFile& f) -> std::string& { return f.names.sync; }, true},
    {"none", [](PortsFile& f) -> std::string& { return f.none; }, false},
}};

bool writable_name(const std::string& name) {
  return name.find_first_of("\r\n") == std::string::npos;
}

PortsFile parse_names(const std::string& text) {
  PortsFile read;
  // A repeated key overwrites the earlier value, so the last line handed over wins.
  for (const KeyValueLine& line : key_value_lines(text))
    for (const Key& known : kKeys)
      if (line.key == known.text) known.field(read) = line.value;
  return read;
}

}  // namespace

std::string port_names_path(const std::string& setup_path) {
  std::filesystem::path path(setup_path);
  // Replacing the extension of "a.ports" would give the setup file's own path, and saving the
  // names would then overwrite the setup.
  if (path.extension() == kPortNamesExtension)
    return setup_path + kPortNamesExtension;
  return path.replace_extension(kPortNamesExtension).string();
}

std::string shared_port_names_path(const std::string& setup_path) {
  return (std::filesystem::path(setup_path).parent_path() / kPortNamesFileName)
      .string();
}

LoadResult load_ports_file(const std::string& path, PortsFile& file) {
  std::string text;
  const LoadResult result = read_text_file(path, text);
  if (result == LoadResult::Loaded) file = parse_names(text);
  return result;
}

LoadResult load_port_names(const std::string& path, PortNames& names) {
  PortsFile file;
  const LoadResult result = load_ports_file(path, file);
  if (result == LoadResult::Loaded) names = std::move(file.names);
  return result;
}

PortNamesRead load_port_names_of_setup(const std::string& setup_path,
                                       PortsFile& names) {
  PortNamesRead outcome;
  outcome.read_path = port_names_path(setup_path);
  outcome.result = load_ports_file(outcome.read_path, names);
  const std::string shared = shared_port_names_path(setup_path);
  // Only Missing leads on to the shared file; an own file that fails otherwise is reported as it
  // is. For "arpeggio.set" both paths are equal, so the same file is not tried twice.
  if (outcome.result == LoadResult::Missing && shared != outcome.read_path) {
    outcome.read_path = shared;
    outcome.result = load_ports_file(shared, names);
  }
  if (outcome.result == LoadResult::Missing) outcome.read_path.clear();
  return outcome;
}

SaveResult save_port_names(const std::string& path, const PortNames& names) {
  return save_ports_file(path, {names, {}});
}

SaveResult save_ports_file(const std::string& path, const PortsFile& file) {
  PortsFile values = file;
  std::string text;
  for (const Key& key : kKeys) {
    const std::string& name = key.field(values);
    // With all fields empty the text is "out=", "in=" and "sync=", with no "none" line.
    if (name.empty() && !key.written_empty) continue;
    text +=
        std::string(key.text) + "=" + (writable_name(name) ? name : "") + "\n";
  }
  return save_file_safely(path, [&text](std::FILE* file) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
  });
}

}  // namespace tarvel
