#pragma once
// The viewer's two tasks on the rendezvous server: who of a list is online,
// and a call that the server joins with the host's answer.
#include <atomic>
#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cliente/canal_unico.hpp"
#include "cliente/conexion_ws.hpp"
#include "cliente/error_encuentro.hpp"
#include "cliente/tiempos.hpp"
#include "sistema/descriptor.hpp"
#include "puente/directa.hpp"
#include "puente/puente.hpp"

namespace encuentro {

// A call the server has joined: the connection that now carries the
// session, and the direct-path options when the server allows them.
struct LlamadaUnida {
  ConexionWs conexion;
  std::string respuesta;
  std::optional<OpcionesDirecta> directa;
};

using RespuestaConsulta = ResultadoEncuentro<std::vector<std::uint64_t>>;
using RespuestaUnion = ResultadoEncuentro<LlamadaUnida>;
// The session's end of the relay bridge.
using RespuestaLlamada = ResultadoEncuentro<nucleo::Descriptor>;

// `lista`: IDs in decimal joined by "," (lista_de_ids). Answers the online
// IDs in the server's order, or the error.
void consultar_en_linea(std::string_view servidor, std::string_view lista, Enviador<RespuestaConsulta> respuesta,
                        const TiemposEncuentro& tiempos = {});

// `peticion`: the "LLAMAR ..." or "ATENDER ..." request. Answers the joined
// connection, or the error; when nobody waits any more the connection is
// closed at once.
void unir_llamada(std::string_view servidor, std::string_view peticion, std::function<void()> al_pasar,
                  bool permitir, bool es_anfitrion, Enviador<RespuestaUnion> respuesta,
                  const TiemposEncuentro& tiempos = {}, std::shared_ptr<const std::atomic<bool>> detener = nullptr);

// `peticion`: the "LLAMAR ..." request (peticion_llamar). Answers the local
// socket of the relay bridge on the joined connection, or the error; when
// nobody waits any more the socket is closed at once, which ends the bridge.
void llamar_equipo(std::string_view servidor, std::string_view peticion, std::function<void()> al_pasar,
                   bool permitir, Enviador<RespuestaLlamada> respuesta, const TiemposEncuentro& tiempos = {},
                   OpcionesPuente puente = {});

// The host's answer to call `numero` ("ATENDER"), on a connection of its own;
// the same answer as llamar_equipo. A stop cuts the request off.
void atender_llamada(std::string_view servidor, std::uint64_t numero, Enviador<RespuestaLlamada> respuesta,
                     const TiemposEncuentro& tiempos = {}, OpcionesPuente puente = {},
                     std::shared_ptr<const std::atomic<bool>> detener = nullptr);

}  // namespace encuentro
