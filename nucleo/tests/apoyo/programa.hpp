#pragma once
// Outside X clients for tests (xdotool, xclip), run against a test server.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace prueba {

struct Salida {
  int estado = -1;  // exit status; -1 when it did not start, died or ran out of time
  std::string texto;
};

// Runs `args` with DISPLAY=`pantalla`, `entrada` on its standard input,
// and collects its standard output; killed after `plazo`.
Salida ejecutar(const std::vector<std::string>& args, const std::string& pantalla, const std::string& entrada = {},
                std::chrono::milliseconds plazo = std::chrono::seconds(20));

// A client left running (for example xclip serving a selection in the
// foreground) with `entrada` on its standard input; killed when dropped.
class ProgramaEnMarcha {
 public:
  static std::unique_ptr<ProgramaEnMarcha> iniciar(const std::vector<std::string>& args, const std::string& pantalla,
                                                   const std::string& entrada = {});
  ~ProgramaEnMarcha();
  ProgramaEnMarcha(const ProgramaEnMarcha&) = delete;
  ProgramaEnMarcha& operator=(const ProgramaEnMarcha&) = delete;

 private:
  explicit ProgramaEnMarcha(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

}  // namespace prueba
