// Tarvelmain: the window program.
#include "app/startup/startup.h"

int main(int argc, char** argv) {
  return tarvel::run_program(argc, argv);
}
