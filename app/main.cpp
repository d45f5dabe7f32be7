// Tarvelmain: the window program.
#include "app/startup.h"
#include "platform/system/system_backends.h"

int main(int argc, char** argv) {
  tarvel::platform::install_system_backends();
  const int exit_code = tarvel::run_program(argc, argv);
  tarvel::platform::uninstall_system_backends();
  return exit_code;
}
