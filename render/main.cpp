// tarvel-render: a Standard MIDI File through the arpeggiator, offline.
#include <cstdio>
#include <string>
#include <vector>

#include "render/midi_render.h"
#include "render/render_command_line.h"

int main(int argc, char** argv) {
  using namespace tarvel::render;
  // Skips argv[0], the program's own name.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParsedCommandLine line = parse_render_command_line(arguments);
  // Tested before help and version, because the parser may have set those before it met the error:
  // "--help --nope" ends here with exit code 2, and no usage text is printed.
  if (!line.error.empty()) {
    std::fprintf(stderr, "%s: %s (see --help)\n", kRenderProgramName,
                 line.error.c_str());
    return kBadArgumentsExitCode;
  }
  if (line.help) {
    std::fputs(render_usage().c_str(), stdout);
    return kRenderedExitCode;
  }
  if (line.version) {
    std::printf("%s %s\n", kRenderProgramName, TARVEL_VERSION);
    return kRenderedExitCode;
  }
  return run_render(line.options, stderr);
}
