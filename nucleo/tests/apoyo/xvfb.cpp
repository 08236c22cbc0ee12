#include "apoyo/xvfb.hpp"

#include <unistd.h>

#include "apoyo/proceso.hpp"

namespace prueba {

std::unique_ptr<Xvfb> Xvfb::iniciar(const std::string& pantalla, const std::vector<std::string>& extras) {
  // "-displayfd" makes the server choose a free display number and write it
  // on the descriptor once it accepts clients.
  std::vector<std::string> args = {"Xvfb", "-displayfd", "@FD@", "-screen", "0", pantalla, "+extension", "XTEST",
                                   "-nolisten", "tcp", "-noreset"};
  args.insert(args.end(), extras.begin(), extras.end());
  Hijo hijo = lanzar(args);
  if (hijo.pid < 0) return nullptr;
  std::string numero = leer_linea(hijo.lectura, 20000);
  close(hijo.lectura);
  if (numero.empty()) {
    terminar(hijo.pid);
    return nullptr;
  }
  return std::unique_ptr<Xvfb>(new Xvfb(hijo.pid, ":" + numero));
}

Xvfb::~Xvfb() { terminar(pid_); }

}  // namespace prueba
