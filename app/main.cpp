// Tarvelmain: the window program.
#include "app/startup.h"

#if __has_include("platform/system/system_backends.h")
#include "platform/system/system_backends.h"
#define TARVEL_HAS_SYSTEM_BACKENDS 1
#endif

int main(int argc, char** argv) {
#ifdef TARVEL_HAS_SYSTEM_BACKENDS
  tarvel::install_system_backends();
#endif
  const int exit_code = tarvel::run_program(argc, argv);
  return exit_code;
}
