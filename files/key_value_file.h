// The small UTF-8 text files beside the setup file (the ports file, the
// sync file): lines "key=value", read without ever waiting on the file.
// A program that reads one skips the keys it does not know, so that a
// later program can add keys.
//
// Window thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/load_result.h"

namespace tarvel {

// The whole file as it is on the disk. It is opened without waiting and
// read only when it is a regular file; anything but Loaded leaves text as
// it was.
LoadResult read_text_file(const std::string& path, std::string& text);

struct KeyValueLine {
  std::string key;
  std::string value;  // everything after the first "="
};

// Every line that holds "=", in order; lines without one are skipped, and
// a CR before the line's end (a file edited on another system) is dropped.
std::vector<KeyValueLine> key_value_lines(const std::string& text);

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_utf8(std::string_view text);

}  // namespace tarvel
