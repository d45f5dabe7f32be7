/*
 * Turns the sync file's text into choices and kept lines, and back again. Loading checks the bytes
 * for UTF-8 before they are parsed; saving builds the whole text in memory, then hands it to the
 * file replacement. Both directions walk the one key table, so a key added there is read and
 * written alike.
 */
#include "files/sync_choices.h"

#include <cstdio>
#include <filesystem>

#include "files/replace_file.h"

namespace tarvel {
namespace {

constexpr const char* kOn = "on";
constexpr const char* kOff = "off";

const SyncChoiceKey* known_key(const std::string& key) {
  for (const SyncChoiceKey& known : kSyncChoiceKeys)
    if (key == known.key) return &known;
  return nullptr;
}

SyncFile parse_sync_file(const std::string& text) {
  SyncFile file;
  for (KeyValueLine& line : key_value_lines(text)) {
    // Of a known key given twice the last line wins: "tempo_master=on", then "tempo_master=off",
    // ends off.
    if (const SyncChoiceKey* known = known_key(line.key))
      file.choices.*known->field = line.value == kOn;
    else
      file.other_keys.push_back(std::move(line));
  }
  return file;
}

std::string sync_file_text(const SyncFile& file) {
  std::string text;
  for (const SyncChoiceKey& known : kSyncChoiceKeys)
    text += std::string(known.key) + "=" +
            (file.choices.*known.field ? kOn : kOff) + "\n";
  for (const KeyValueLine& line : file.other_keys)
    text += line.key + "=" + line.value + "\n";
  return text;
}

}  // namespace

std::string sync_file_path(const std::string& setup_path) {
  std::filesystem::path path(setup_path);
  // Replacing the extension here would give the setup file's own path, and saving the choices
  // would overwrite the setup.
  if (path.extension() == kSyncFileExtension)
    return setup_path + kSyncFileExtension;
  return path.replace_extension(kSyncFileExtension).string();
}

LoadResult load_sync_file(const std::string& path, SyncFile& file) {
  file = {};
  std::string text;
  LoadResult result = read_text_file(path, text);
  if (result == LoadResult::Loaded && !is_utf8(text))
    result = LoadResult::WrongType;
  if (result == LoadResult::Loaded) file = parse_sync_file(text);
  return result;
}

SaveResult save_sync_file(const std::string& path, const SyncFile& file) {
  const std::string text = sync_file_text(file);
  return save_file_safely(path, [&text](std::FILE* out) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
  });
}

}  // namespace tarvel
