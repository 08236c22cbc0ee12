#include "sistema/nombres.hpp"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "sistema/hilos.hpp"

namespace nucleo {

// Shared with the look-up's thread, which may outlive its BusquedaNombre.
struct BusquedaNombre::Estado {
  std::string host, servicio;
  addrinfo pista;
  mutable std::mutex m;
  std::condition_variable listo_cv;
  bool listo = false;
  Resolucion resultado;
};

BusquedaNombre::BusquedaNombre(const std::string& host, const std::string& servicio, const addrinfo& pista)
    : estado_(std::make_shared<Estado>()) {
  estado_->host = host;
  estado_->servicio = servicio;
  estado_->pista = pista;
  try {
    std::thread([estado = estado_] {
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
    estado_->resultado = Resolucion{EAI_SYSTEM, e.code().value(), nullptr};
    estado_->listo = true;
  }
}

bool BusquedaNombre::terminada() const {
  std::lock_guard bloqueo(estado_->m);
  return estado_->listo;
}

std::optional<Resolucion> BusquedaNombre::esperar(std::chrono::milliseconds plazo) {
  std::unique_lock bloqueo(estado_->m);
  if (!estado_->listo_cv.wait_for(bloqueo, plazo, [&] { return estado_->listo; })) return std::nullopt;
  return std::move(estado_->resultado);
}

std::optional<Resolucion> resolver_con_plazo(const std::string& host, const std::string& servicio,
                                             const addrinfo& pista, std::chrono::milliseconds plazo) {
  return BusquedaNombre(host, servicio, pista).esperar(plazo);
}

}  // namespace nucleo
