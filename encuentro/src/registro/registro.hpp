#pragma once
// The host's registration at the rendezvous server, on "vurno-encuentro":
//
//   REGISTRAR <id> <hex>[ <pass>] -> OK -> EnLinea; PING every 20 s; pushes
//   "LLAMADA ..." start a call thread; 60 s of silence or a cut ->
//   SinConexion, again after 1 s; a failed attempt -> SinConexion, again
//   after 2, 4 ... 30 s; "ERROR ..." -> Rechazado, again after 30 s.
//
// Its network I/O and timers run on EntornoRed; the thread only waits.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "anfitrion/servicio.hpp"
#include "cliente/conexion_ws.hpp"
#include "cliente/tiempos.hpp"
#include "lib/id_equipo.hpp"
#include "puente/puente.hpp"
#include "registro/estado_registro.hpp"
#include "registro/llamada.hpp"

namespace encuentro {

inline constexpr const char* kNombreHiloEncuentro = "vurno-encuentro";
inline constexpr const char* kTextoCortado = "Se cortó la conexión con el servidor.";
inline constexpr const char* kTextoSinRespuesta = "El servidor dejó de responder.";
inline constexpr const char* kConexionPorInternet = "por internet";

struct TiemposRegistro {
  std::chrono::milliseconds ping{20000};
  std::chrono::milliseconds vigia{300};  // stop flag and silence
  std::chrono::milliseconds silencio{60000};
  std::chrono::milliseconds gracia_cierre{500};  // a stop's Close, before the cut
  std::chrono::milliseconds espera_inicial{1000};  // doubled before the first wait
  std::chrono::milliseconds espera_maxima{30000};
  std::chrono::milliseconds espera_rechazo{30000};
  std::chrono::milliseconds espera_perdida{1000};  // after an established registration ended
  std::chrono::milliseconds paso_espera{100};
  TiemposEncuentro peticion{};
};

struct ContextoRegistro {
  std::string servidor;
  Identidad identidad;
  std::function<std::optional<std::string>()> proveer_pase;  // none: no pass
  std::shared_ptr<const std::atomic<bool>> detener;
  // Runs on a network worker for each call pushed: must not block.
  std::function<void(const Llamada&)> al_llamar;
  TiemposRegistro tiempos{};
  // The wait between attempts; empty: sleep in steps of `paso_espera`
  // until it passed or `detener` is set.
  std::function<void(std::chrono::milliseconds)> esperar;
};

// The registration loop: returns once `detener` is seen.
void mantener_registro(const ContextoRegistro& contexto, AvisoRegistro& aviso);

// Serves one accepted registration until it ends: the end text, or none
// when it saw the stop flag (the connection is then closed quietly).
std::optional<std::string> servir_registro(ConexionWs conexion, const ContextoRegistro& contexto);

struct OpcionesRegistro {
  TiemposRegistro tiempos{};
  OpcionesPuente puente{};
  std::size_t llamadas_a_la_vez = kLlamadasALaVez;
};

// Body of "vurno-encuentro" for a host service: publishes Conectando, keeps
// the registration and hands each answered call to the host core as a
// session "por internet". Returns after the stop, its call threads joined.
void hilo_encuentro(std::shared_ptr<nucleo::EstadoAnfitrion> estado, OpcionesRegistro opciones = {});

// Starts "vurno-encuentro" among the service's threads, which the service's
// stop joins. An error when the service has no server or no identity.
nucleo::Resultado<void> iniciar_registro(nucleo::ServicioAnfitrion& servicio, OpcionesRegistro opciones = {});

}  // namespace encuentro
