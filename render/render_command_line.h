// The renderer's command line:
//   tarvel-render [--setup FILE] [--seed N] [--tempo-from-file]
//                 [file.arp] IN.mid OUT.mid
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvel::render {

inline constexpr const char* kRenderProgramName = "tarvel-render";
// Exit codes: the render done, a file it could not read or write, a
// command line it cannot run with.
inline constexpr int kRenderedExitCode = 0;
inline constexpr int kBadFileExitCode = 1;
inline constexpr int kBadArgumentsExitCode = 2;

struct RenderOptions {
  std::string setup_file;  // empty: the settings of a first start
  std::string arp_file;    // empty: none
  std::string in_file;
  std::string out_file;
  std::optional<uint32_t> seed;  // none: seeded from the time, as live
  bool tempo_from_file = false;
};

struct ParsedCommandLine {
  RenderOptions options;
  bool help = false;
  bool version = false;
  std::string error;  // what is wrong, when the line cannot run
};

ParsedCommandLine parse_render_command_line(
    const std::vector<std::string>& arguments);

// The text of --help.
std::string render_usage();

}  // namespace tarvel::render
