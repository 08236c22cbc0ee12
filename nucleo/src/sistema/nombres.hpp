#pragma once
// Name look-ups with a deadline. The system resolver blocks for as long as
// its servers stay silent (tens of seconds per name), so the look-up runs on
// a thread of its own ("vurno-nombre") that the caller stops waiting for at
// the deadline; the thread ends, and frees what it found, whenever the
// resolver gives up.
#include <netdb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace nucleo {

struct LiberarDirecciones {
  void operator()(addrinfo* a) const {
    if (a) ::freeaddrinfo(a);
  }
};
using ListaDirecciones = std::unique_ptr<addrinfo, LiberarDirecciones>;

struct Resolucion {
  int codigo = 0;         // what getaddrinfo returned
  int error_sistema = 0;  // errno when `codigo` is EAI_SYSTEM
  ListaDirecciones lista;
};

// One look-up under way on its own thread. Whoever holds it may wait for
// it, ask whether it is done (an event loop that must not block), or drop
// it: the thread touches nothing but the state it shares with this object.
class BusquedaNombre {
 public:
  BusquedaNombre(const std::string& host, const std::string& servicio, const addrinfo& pista);
  // The resolver has answered (or the thread could not start).
  bool terminada() const;
  // Nothing when the resolver has not answered within `plazo`; the answer
  // is handed out once.
  std::optional<Resolucion> esperar(std::chrono::milliseconds plazo);

  struct Estado;

 private:
  std::shared_ptr<Estado> estado_;
};

// Nothing when the resolver has not answered within `plazo`.
std::optional<Resolucion> resolver_con_plazo(const std::string& host, const std::string& servicio,
                                             const addrinfo& pista, std::chrono::milliseconds plazo);

}  // namespace nucleo
