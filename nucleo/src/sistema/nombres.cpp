#include "sistema/nombres.hpp"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "sistema/hilos.hpp"

namespace nucleo {

std::optional<Resolucion> resolver_con_plazo(const std::string& host, const std::string& servicio,
                                             const addrinfo& pista, std::chrono::milliseconds plazo) {
  // Shared with the look-up's thread, which may outlive this call.
  struct Estado {
    std::string host, servicio;
    addrinfo pista;
    std::mutex m;
    std::condition_variable listo_cv;
    bool listo = false;
    Resolucion resultado;
  };
  auto estado = std::make_shared<Estado>();
  estado->host = host;
  estado->servicio = servicio;
  estado->pista = pista;
  try {
    std::thread([estado] {
      nombrar_hilo("vurno-nombre");
      addrinfo* lista = nullptr;
      int codigo = ::getaddrinfo(estado->host.c_str(), estado->servicio.c_str(), &estado->pista, &lista);
      const int error = errno;
      std::lock_guard bloqueo(estado->m);
      estado->resultado.codigo = codigo;
      estado->resultado.error_sistema = codigo == EAI_SYSTEM ? error : 0;
      estado->resultado.lista.reset(codigo == 0 ? lista : nullptr);
      estado->listo = true;
      estado->listo_cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return Resolucion{EAI_SYSTEM, e.code().value(), nullptr};
  }
  std::unique_lock bloqueo(estado->m);
  if (!estado->listo_cv.wait_for(bloqueo, plazo, [&] { return estado->listo; })) return std::nullopt;
  return std::move(estado->resultado);
}

}  // namespace nucleo
