#pragma once
// The viewer's two tasks on the rendezvous server: who of a list is online,
// and a call that the server joins with the host's answer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cliente/canal_unico.hpp"
#include "cliente/conexion_ws.hpp"
#include "cliente/error_encuentro.hpp"
#include "cliente/tiempos.hpp"

namespace encuentro {

// Given when the server answered exactly "UNIDOS DIRECTO": the two sides
// may try the direct path beside the relay.
struct OpcionesDirecta {
  std::function<void()> al_pasar;  // run once both directions have moved
  bool es_anfitrion = false;
  bool permitir = false;
  bool remoto = false;  // servidor_es_remoto of the server text
};

// A call the server has joined: the connection that now carries the
// session, and the direct-path options when the server allows them.
struct LlamadaUnida {
  ConexionWs conexion;
  std::string respuesta;
  std::optional<OpcionesDirecta> directa;
};

using RespuestaConsulta = ResultadoEncuentro<std::vector<std::uint64_t>>;
using RespuestaLlamada = ResultadoEncuentro<LlamadaUnida>;

// `lista`: IDs in decimal joined by "," (lista_de_ids). Answers the online
// IDs in the server's order, or the error.
void consultar_en_linea(std::string_view servidor, std::string_view lista, Enviador<RespuestaConsulta> respuesta,
                        const TiemposEncuentro& tiempos = {});

// `peticion`: the "LLAMAR ..." request (peticion_llamar). Answers the joined
// connection, or the error; when nobody waits any more the connection is
// closed at once.
void llamar_equipo(std::string_view servidor, std::string_view peticion, std::function<void()> al_pasar,
                   bool permitir, Enviador<RespuestaLlamada> respuesta, const TiemposEncuentro& tiempos = {});

}  // namespace encuentro
