/*
 * Reads a small text file whole, cuts a text into keys and values, and tests a text for UTF-8. The
 * functions share no state: the text that read_text_file fills can be passed to the other two, and
 * key_value_lines does not check the encoding itself.
 */
#include "files/key_value_file.h"

#include <cstdio>

#include "files/open_for_reading.h"

namespace tarvel {
namespace {

// The whole file; false when reading it failed.
bool read_all(std::FILE* file, std::string& text) {
  char block[4096];
  std::size_t got;
  // fread returns 0 at the end of the file and on an error alike, so only ferror can tell
  // afterwards which it was.
  while ((got = std::fread(block, 1, sizeof block, file)) > 0)
    text.append(block, got);
  return !std::ferror(file);
}

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

LoadResult read_text_file(const std::string& path, std::string& text) {
  const OpenedFile opened = open_for_reading(path);
  if (!opened.file) return opened.failure;
  std::string read;
  const bool whole = read_all(opened.file, read);
  std::fclose(opened.file);
  if (!whole) return LoadResult::Unreadable;
  text = std::move(read);
  return LoadResult::Loaded;
}

std::vector<KeyValueLine> key_value_lines(const std::string& text) {
  std::vector<KeyValueLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // After a last line without a newline this is one past the size, which ends the loop.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // "a=b=c" gives the key "a" and the value "b=c". Spaces are kept, an empty key is possible,
    // and a repeated key gives one entry each time.
    lines.push_back({line.substr(0, equals), line.substr(equals + 1)});
  }
  return lines;
}

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // Length of the sequence, and the least and greatest code point a
    // sequence of that length may hold.
    std::size_t length;
    char32_t least;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      least = 0x10000;
    } else {
      // A continuation byte with no lead before it, or a byte from 0xF8 up.
      return false;
    }
    if (i + length > text.size()) return false;
    // Keeps the lead's payload bits: the mask is 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
    char32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if (!is_continuation(byte)) return false;
      code = (code << 6) | (byte & 0x3F);
    }
    // The bytes C0 AF decode to 0x2F, less than the 0x80 a pair must reach, and are refused as
    // overlong.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

}  // namespace tarvel
