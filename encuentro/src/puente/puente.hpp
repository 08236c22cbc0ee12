#pragma once
// The relay bridge: a joined WebSocket connection seen by the session code
// as one end of a loopback TCP pair. The bridge pumps bytes between the
// other end and the relay, and moves each direction onto the direct stream
// when the direct task hands one over:
//
//   local bytes  -> Binary frames ... "CAMBIO" -> direct stream
//   Binary frames -> local ... peer's "CAMBIO" -> direct stream -> local
//
// Every write to the relay goes through one queue (Binary, Ping, Text,
// close), so "CAMBIO" follows the last relayed byte of its direction.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "canal/apreton.hpp"
#include "sistema/descriptor.hpp"
#include "cliente/conexion_ws.hpp"
#include "cliente/error_encuentro.hpp"
#include "puente/directa.hpp"

namespace encuentro {

inline constexpr const char* kTextoCambio = "CAMBIO";
inline constexpr const char* kTextoConexionAjena = "se coló una conexión local ajena";

inline constexpr std::size_t kLecturaLocal = 65536;
inline constexpr std::size_t kLecturaDirecta = 8192;
// Above this much queued for the relay the local socket is not read, so a
// slow relay holds the session back instead of filling memory.
inline constexpr std::size_t kColaReleMaxima = 1024 * 1024;
// A relayed message bigger than this ends the bridge; a peer sends at most
// one local read per message.
inline constexpr std::size_t kMensajeReleMaximo = 1024 * 1024;

struct TiemposPuente {
  std::chrono::milliseconds ping{25000};
  std::chrono::milliseconds plazo_de_cambio{2000};  // the peer's stream after its "CAMBIO"
  std::chrono::milliseconds gracia_bomba{2000};     // the second pump, once one ended
  std::chrono::milliseconds gracia_escritor{2000};  // the writer's last frames and close
  // No frame of any kind from the relay (data, pong, anything) for this long
  // while it carries the peer's bytes: the relay or the path to it is gone,
  // and the session is cut as a lost connection.
  std::chrono::milliseconds silencio_maximo{75000};
  // Probes on the relay's own TCP connection.
  nucleo::SondeoTcp sondeo{};
};

struct OpcionesPuente {
  TiemposPuente tiempos{};
  FabricaDirecta directa = fabrica_sin_directa();
  // When set, the most bytes of relayed messages the bridge has held at once
  // for a session that does not read them: what its bound lets a slow
  // session cost in memory.
  std::shared_ptr<std::atomic<std::size_t>> mayor_espera_local{};
};

// The session's end of a fresh loopback pair (blocking, no-delay) and the
// bridge's end (non-blocking, no-delay).
struct ParLocal {
  nucleo::Descriptor sesion;
  nucleo::Descriptor puente;
};
ResultadoEncuentro<ParLocal> abrir_par_local();

using AlAbrirPuente = std::function<void(ResultadoEncuentro<nucleo::Descriptor>)>;

// Runs on EntornoRed: makes the pair, starts the bridge on the connection
// and answers the session's end once. The bridge then runs by itself until
// both directions are done.
void abrir_puente(ConexionWs conexion, std::optional<OpcionesDirecta> directa, AlAbrirPuente al_abrir,
                  OpcionesPuente opciones = {});

}  // namespace encuentro
