#pragma once
// Blocking helpers for tests: run a rendezvous request on EntornoRed and
// wait for its answer; read and write frames on a connection it returned.
#include <optional>
#include <string>
#include <string_view>

#include "cliente/pedir.hpp"

namespace prueba {

encuentro::ResultadoEncuentro<encuentro::RespuestaServidor> pedir(std::string_view servidor,
                                                                  std::string_view peticion,
                                                                  std::string_view clave,
                                                                  const encuentro::TiemposEncuentro& tiempos = {});

// One whole message, or none when the connection ended or failed.
struct Mensaje {
  bool binario = false;
  std::string datos;
  bool operator==(const Mensaje&) const = default;
};
std::optional<Mensaje> leer_mensaje(encuentro::ConexionWs& conexion);
// A plain WebSocket connection to 127.0.0.1:<puerto> on which nothing has
// been sent yet, for lines our client would never send.
std::optional<encuentro::ConexionWs> conectar_crudo(std::uint16_t puerto);
bool escribir_mensaje(encuentro::ConexionWs& conexion, const Mensaje& mensaje);

}  // namespace prueba
