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
  std::string PortNames::*name;
};

constexpr std::array<Key, 3> kKeys = {{
    {"out", &PortNames::out},
    {"in", &PortNames::in},
    {"sync", &PortNames::sync},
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

PortNames parse_names(const std::string& text) {
  PortNames read;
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
      if (key == known.text) read.*known.name = line.substr(equals + 1);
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

LoadResult load_port_names(const std::string& path, PortNames& names) {
  const OpenedFile opened = open_for_reading(path);
  if (!opened.file) return opened.failure;
  std::string text;
  const bool read = read_all(opened.file, text);
  std::fclose(opened.file);
  if (!read) return LoadResult::Unreadable;
  names = parse_names(text);
  return LoadResult::Loaded;
}

PortNamesRead load_port_names_of_setup(const std::string& setup_path,
                                       PortNames& names) {
  PortNamesRead outcome;
  outcome.read_path = port_names_path(setup_path);
  outcome.result = load_port_names(outcome.read_path, names);
  const std::string shared = shared_port_names_path(setup_path);
  if (outcome.result == LoadResult::Missing && shared != outcome.read_path) {
    outcome.read_path = shared;
    outcome.result = load_port_names(shared, names);
  }
  if (outcome.result == LoadResult::Missing) outcome.read_path.clear();
  return outcome;
}

SaveResult save_port_names(const std::string& path, const PortNames& names) {
  std::string text;
  for (const Key& key : kKeys) {
    const std::string& name = names.*key.name;
    text +=
        std::string(key.text) + "=" + (writable_name(name) ? name : "") + "\n";
  }
  return save_file_safely(path, [&text](std::FILE* file) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
  });
}

}  // namespace tarvel
