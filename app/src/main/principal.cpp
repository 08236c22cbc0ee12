#include <unistd.h>

#include "main/inicio.hpp"

int main(int argc, char** argv) {
  int estado = app::iniciar_programa(argc, argv);
  // Leave without destructors: threads of a running host or viewer session
  // end with the process, as they would at any exit.
  _exit(estado);
}
