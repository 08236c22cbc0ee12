#pragma once
// One request to the rendezvous server on a connection of its own:
// resolve, connect, TLS (wss), upgrade, send "VURNO/4 <request>", read one
// Text reply and classify it. The connection deadline covers everything up
// to the upgrade; the reply deadline counts from the send.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cliente/conexion_ws.hpp"
#include "cliente/error_encuentro.hpp"
#include "cliente/tiempos.hpp"

namespace encuentro {

struct RespuestaServidor {
  ConexionWs conexion;  // still open; the caller reads on or drops it
  std::string texto;    // the whole reply
};

using AlResponder = std::function<void(ResultadoEncuentro<RespuestaServidor>)>;

// Runs on EntornoRed. `al_responder` is called exactly once, on a worker
// (on the connection's strand when there is one). On a refusal or an
// unexpected reply the connection is dropped before it is called.
// Once `detener` is set the request is cut off within `tiempos.vigia` and
// answers an aborted connection.
void pedir_al_servidor(std::string_view servidor, std::string_view peticion, std::string_view clave,
                       AlResponder al_responder, const TiemposEncuentro& tiempos = {},
                       std::shared_ptr<const std::atomic<bool>> detener = nullptr);

}  // namespace encuentro
