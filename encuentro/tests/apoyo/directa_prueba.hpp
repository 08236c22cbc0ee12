#pragma once
// A direct path for tests: a loopback TCP connection stands for the QUIC
// stream, and the test decides when (and whether) the task hands it over.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sistema/descriptor.hpp"
#include "puente/directa.hpp"

namespace prueba {

// Both halves over one connected socket (adopted into EntornoRed); `vivas`,
// when given, counts the halves not yet destroyed.
encuentro::PasoDirecto paso_sobre(nucleo::Descriptor socket, std::shared_ptr<std::atomic<int>> vivas = nullptr);

// What one side's direct task saw; shared by the test and the task (which
// may outlive the test's object).
class DirectaPrueba {
 public:
  // Each task sends `texto_propio` on the relay when it starts.
  encuentro::FabricaDirecta fabrica(std::string texto_propio = "CANDIDATOS prueba");

  // Waits until the bridge has started the task; false after the bound.
  bool esperar_inicio();
  // Hands the stream over (none: gives up).
  void entregar(std::optional<encuentro::PasoDirecto> paso);

  std::vector<std::string> candidatos();
  bool detenida();
  int iniciadas();

 struct Estado {
    std::mutex m;
    std::condition_variable cv;
    std::optional<encuentro::EnlacePuente> enlace;
    std::vector<std::string> candidatos;
    bool detenida = false;
    int iniciadas = 0;
  };

 private:
  std::shared_ptr<Estado> e_ = std::make_shared<Estado>();
};

}  // namespace prueba
