#pragma once
// The running host service: its threads and its shared record.
//
//   iniciar_anfitrion: bind TCP <puerto> on 0.0.0.0 -> "vurno-red-local"
//   anfitrion_detener: detenido -> wake admissions -> join service threads -> join session threads
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "anfitrion/estado.hpp"

namespace nucleo {

struct EscuchaLocal {
  Descriptor socket;  // non-blocking, close-on-exec
  std::uint16_t puerto = 0;  // as bound (asked 0: the one the system chose)
};

// A listener on every IPv4 address.
Resultado<EscuchaLocal> abrir_red_local(std::uint16_t puerto);

// Body of "vurno-red-local": accepts until the service stops, then closes
// the listener.
void escuchar_red_local(std::shared_ptr<EstadoAnfitrion> estado, Descriptor escucha);

class ServicioAnfitrion {
 public:
  explicit ServicioAnfitrion(std::shared_ptr<EstadoAnfitrion> estado_) : estado(std::move(estado_)) {}
  ServicioAnfitrion(ServicioAnfitrion&&) = default;
  ServicioAnfitrion& operator=(ServicioAnfitrion&& otro) noexcept;
  ~ServicioAnfitrion();

  std::vector<std::thread> hilos;  // "vurno-red-local", and the registration thread when there is one
  std::shared_ptr<EstadoAnfitrion> estado;
  std::uint16_t puerto = 0;
};

// Binds config.puerto and starts "vurno-red-local".
Resultado<ServicioAnfitrion> iniciar_anfitrion(std::shared_ptr<EstadoAnfitrion> estado);

// Stops and joins every thread the service started. Not from one of them.
void anfitrion_detener(ServicioAnfitrion& servicio);

}  // namespace nucleo
