#pragma once
// The page's side of a viewer session for tests: records what each channel
// got. Shared with the session loop, which is never joined and may report
// its end after the test has let go of its own handle.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "visor/eventos.hpp"

namespace prueba {

struct PaginaPrueba : std::enable_shared_from_this<PaginaPrueba> {
  std::mutex m;
  std::condition_variable cv;
  std::vector<nucleo::Bytes> cuadros;
  std::vector<std::string> eventos, fin;

  std::shared_ptr<nucleo::CanalesSesion> canales();
  // The three ends alone, for callers that build the channels themselves.
  nucleo::CanalesPagina extremos();
  // True once `hasta` holds (checked under the lock), false after 10 s.
  bool esperar(const std::function<bool()>& hasta);
  // The end texts, once there is one (or after 10 s).
  std::vector<std::string> esperar_fin();
};

}  // namespace prueba
