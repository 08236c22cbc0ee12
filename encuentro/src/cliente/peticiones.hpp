#pragma once
// The rendezvous line protocol: every request is one Text frame
// "VURNO/4 <request>", fields separated by single spaces; every reply is
// one Text frame that begins with the expected keyword, or with "ERROR " or
// "CUENTA " and a sentence for the user.
//
//   REGISTRAR <id> <credential hex> [<pass>]     -> OK
//   CONSULTAR <id>,<id>,...                      -> EN-LINEA [<id>,<id>,...]
//   LLAMAR <id> <pass|-> [desatendido [<permit>]] -> UNIDOS | UNIDOS DIRECTO
//   ATENDER <call number>                        -> UNIDOS | UNIDOS DIRECTO
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cliente/error_encuentro.hpp"
#include "lib/id_equipo.hpp"

namespace encuentro {

inline constexpr std::string_view kEtiqueta = "VURNO/4";
inline constexpr std::string_view kRespuestaOk = "OK";
inline constexpr std::string_view kRespuestaEnLinea = "EN-LINEA";
inline constexpr std::string_view kRespuestaUnidos = "UNIDOS";
inline constexpr std::string_view kRespuestaUnidosDirecto = "UNIDOS DIRECTO";

// The request line as sent; none if the request holds a CR or LF.
ResultadoEncuentro<std::string> linea_de_peticion(std::string_view peticion);

// An unsigned 64-bit decimal number; one leading "+" allowed.
std::optional<std::uint64_t> leer_numero(std::string_view texto);

// True for a text that can stand as one field: not empty, no space, no
// control character.
bool es_campo(std::string_view campo);

// Builders: a pass or permit with a space, a control character or nothing
// in it is refused before anything is sent, so one field stays one token.
ResultadoEncuentro<std::string> peticion_registrar(const Identidad& identidad, std::optional<std::string_view> pase);
// The IDs in decimal joined by "," (the list of a presence query).
std::string lista_de_ids(const std::vector<std::uint64_t>& ids);

inline constexpr const char* kPaseInvalido = "el pase de la cuenta no es una sola palabra";
inline constexpr const char* kPermisoInvalido = "el permiso de acceso no es una sola palabra";

// A pass or permit that is not one field is refused as an invalid reply.
enum class ModoLlamada { Atendida, Desatendida, DesatendidaConPermiso };
ResultadoEncuentro<std::string> peticion_llamar(std::uint64_t id, std::optional<std::string_view> pase,
                                                ModoLlamada modo, std::string_view permiso = {});
std::string peticion_atender(std::uint64_t numero);

// Only this exact reply lets the two joined sides try the direct path.
inline bool permite_directa(std::string_view respuesta) { return respuesta == kRespuestaUnidosDirecto; }

// Success when the reply is the keyword or the keyword and a space.
ResultadoEncuentro<void> clasificar_respuesta(std::string_view respuesta, std::string_view clave);

// The IDs of an "EN-LINEA" reply in order, repeats kept, bad pieces skipped.
std::vector<std::uint64_t> leer_en_linea(std::string_view respuesta);

}  // namespace encuentro
