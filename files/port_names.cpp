#include "files/port_names.h"

#include <array>
#include <cstdio>
#include <filesystem>

#include "files/open_for_reading.h"
#include "files/replace_file.h"

namespace tarvel {
namespace {

struct Key {
  const char* text;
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

// The whole file; false when reading it failed.
bool read_all(std::FILE* file, std::string& text) {
  char block[4096];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0)
    text.append(block, got);
  return !std::ferror(file);
}

PortsFile parse_names(const std::string& text) {
  PortsFile read;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // A file edited on another system may end its lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    for (const Key& known : kKeys)
      if (key == known.text) known.field(read) = line.substr(equals + 1);
  }
  return read;
}

}  // namespace

std::string port_names_path(const std::string& setup_path) {
  std::filesystem::path path(setup_path);
  if (path.extension() == kPortNamesExtension)
    return setup_path + kPortNamesExtension;
  return path.replace_extension(kPortNamesExtension).string();
}

std::string shared_port_names_path(const std::string& setup_path) {
  return (std::filesystem::path(setup_path).parent_path() / kPortNamesFileName)
      .string();
}

LoadResult load_ports_file(const std::string& path, PortsFile& file) {
  const OpenedFile opened = open_for_reading(path);
  if (!opened.file) return opened.failure;
  std::string text;
  const bool read = read_all(opened.file, text);
  std::fclose(opened.file);
  if (!read) return LoadResult::Unreadable;
  file = parse_names(text);
  return LoadResult::Loaded;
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
    if (name.empty() && !key.written_empty) continue;
    text +=
        std::string(key.text) + "=" + (writable_name(name) ? name : "") + "\n";
  }
  return save_file_safely(path, [&text](std::FILE* file) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
  });
}

}  // namespace tarvel
