#pragma once
// The direct-path task of one relayed session:
//
//   both:    bind UDP, gather candidates (interfaces, STUN), send "CANDIDATOS"
//   both:    read the peer's "CANDIDATOS"; punch towards its addresses
//   viewer:  QUIC to every host address at once, pinned to the host's
//            certificate; first handshake wins; send the 16-byte key
//   host:    accept until the deadline; a connection whose first 16 stream
//            bytes are the key gets 0x01, any other is closed 1 "llave"
//   both:    hand the very stream of the key check to the relay bridge
//
// Every failure leaves the session on the relay without a word to the user;
// the task only reports a ResultadoDirecta to whoever started it.
#include <utility>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "directa/candidatos.hpp"
#include "directa/perforar.hpp"
#include "directa/quic.hpp"
#include "directa/resultado.hpp"
#include "directa/stun.hpp"
#include "puente/directa.hpp"

namespace encuentro::directa {

// Given when the server's join answer allows a direct path (the rendezvous
// client makes it): es_anfitrion (the host is the QUIC server), permitir,
// remoto; al_pasar stays with the bridge.
using encuentro::EnlacePuente;
using encuentro::OpcionesDirecta;
using encuentro::TareaDirecta;

struct TiemposDirecta {
  std::chrono::milliseconds espera_candidatos{3000};
  std::chrono::milliseconds intento{3000};  // from the peer's text to the key check
  std::chrono::milliseconds plazo_llave{2000};
  std::chrono::milliseconds por_conexion{3000};
  std::chrono::milliseconds stun{500};
  TiemposPerforar perforar;
  TransporteQuic transporte;
  std::vector<std::string> servidores_stun = SERVIDORES_STUN;
};

// The host's side of one session: certificate, key and QUIC server settings.
struct ServidorDirecto {
  std::vector<std::uint8_t> certificado;  // DER
  LlaveDirecta llave;
  std::shared_ptr<const ConfigTls> servidor;
};
tl::expected<ServidorDirecto, int> preparar_servidor_directo();

// Starts the task on the network run time (any executor of its io_context),
// as the bridge's direct task: its texts go out on `enlace`, and the stream
// of the key check is handed over on it, itself (FlujoQuic is the bridge's
// byte stream). Dropping the task stops it.
std::unique_ptr<TareaDirecta> tarea_directa(boost::asio::any_io_executor ex, std::optional<OpcionesDirecta> opciones,
                                            EnlacePuente enlace, TiemposDirecta tiempos = {},
                                            std::function<void(ResultadoDirecta)> al_terminar = {});

}  // namespace encuentro::directa
