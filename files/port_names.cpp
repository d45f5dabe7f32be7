#include "files/port_names.h"

#include <array>
#include <filesystem>
#include <fstream>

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

}  // namespace

std::string port_names_path(const std::string& setup_path) {
  return (std::filesystem::path(setup_path).parent_path() / kPortNamesFileName)
      .string();
}

LoadResult load_port_names(const std::string& path, PortNames& names) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return LoadResult::Missing;
  PortNames read;
  std::string line;
  while (std::getline(in, line)) {
    // A file edited on another system may end its lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    for (const Key& known : kKeys)
      if (key == known.text) read.*known.name = line.substr(equals + 1);
  }
  if (in.bad()) return LoadResult::EndedEarly;
  names = std::move(read);
  return LoadResult::Loaded;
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
