/*
 * Turns the argument list into a ParsedCommandLine without printing or opening anything; the
 * caller acts on the result. Options are read from left to right while other words collect as file
 * names, and their roles are given out only at the end, when their number is known. The first
 * error stops the parsing, so the options may then be only partly filled.
 */
#include "render/render_command_line.h"

#include <cerrno>
#include <cstdlib>

namespace tarvel::render {
namespace {

bool parse_seed(const std::string& text, uint32_t& seed) {
  // Digits only, because strtoull itself would accept leading spaces and a sign, and would turn
  // "-1" into a huge value.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // strtoull sets errno on overflow but does not clear it on success, so an older error would look
  // like a bad seed.
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || value > UINT32_MAX) return false;
  seed = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

std::string render_usage() {
  return std::string("Usage: ") + kRenderProgramName +
         " [--setup FILE] [--seed N] [--tempo-from-file] [file.arp] "
         "IN.mid OUT.mid\n"
         "Plays a Standard MIDI File through the arpeggiator offline and "
         "writes what it plays.\n"
         "  --setup FILE       the settings of this setup file\n"
         "  file.arp           the settings of this arpeggio file (after the "
         "setup's)\n"
         "  --seed N           the Random pattern and rhythm draws from seed "
         "N (0 to 4294967295)\n"
         "  --tempo-from-file  the arpeggiator's tempo follows the file's "
         "tempo changes\n"
         "  -h, --help         this text\n"
         "  -v, --version      the version\n";
}

ParsedCommandLine parse_render_command_line(
    const std::vector<std::string>& arguments) {
  ParsedCommandLine line;
  std::vector<std::string> files;
  auto value_of = [&](std::size_t& i, std::string& value) {
    if (i + 1 >= arguments.size()) {
      line.error = arguments[i] + " needs a value";
      return false;
    }
    // Moves the caller's index past the value, so the loop does not read it again as an option.
    // Whatever comes next is taken, even a word with a leading dash.
    value = arguments[++i];
    return true;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    std::string value;
    if (arg == "-h" || arg == "--help") {
      line.help = true;
    } else if (arg == "-v" || arg == "--version") {
      line.version = true;
    } else if (arg == "--tempo-from-file") {
      line.options.tempo_from_file = true;
    } else if (arg == "--setup") {
      if (!value_of(i, value)) return line;
      line.options.setup_file = value;
    } else if (arg == "--seed") {
      if (!value_of(i, value)) return line;
      uint32_t seed = 0;
      if (!parse_seed(value, seed)) {
        line.error = "--seed takes a whole number from 0 to 4294967295, not '" +
                     value + "'";
        return line;
      }
      line.options.seed = seed;
    } else if (arg == "--") {
      // After "--" everything is a file name, which allows names that begin with a dash.
      files.insert(files.end(), arguments.begin() + static_cast<long>(i) + 1,
                   arguments.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      line.error = "unknown option " + arg;
      return line;
    } else {
      // A lone "-" also lands here, as an ordinary file name.
      files.push_back(arg);
    }
  }
  // Help and version need no files, so they leave before the count is checked.
  if (line.help || line.version) return line;
  if (files.size() < 2 || files.size() > 3) {
    line.error = files.size() < 2
                     ? "an input and an output MIDI file are needed"
                     : "too many files (an arpeggio file, an input and an "
                       "output MIDI file at most)";
    return line;
  }
  if (files.size() == 3) line.options.arp_file = files[0];
  // Counted from the end, so the input and output are found with or without an arpeggio file
  // before them: indexes 1 and 2 of three names, 0 and 1 of two.
  line.options.in_file = files[files.size() - 2];
  line.options.out_file = files.back();
  return line;
}

}  // namespace tarvel::render
