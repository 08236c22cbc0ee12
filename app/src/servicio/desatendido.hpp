#pragma once
// Unattended access and company enrolment: the three commands that switch
// these modes on and off. Each holds `cerrojo_modos` for its whole run, so
// they never interleave with each other or with log-out; the first failure
// ends a command with its sentence and nothing done before it is undone.
#include <string_view>

#include "servicio/servicio.hpp"

namespace app {

inline constexpr std::string_view kClaveCorta = "La clave tiene que tener 8 caracteres o más.";
inline constexpr std::string_view kSinSesionCuenta = "Primero entra a tu cuenta.";
inline constexpr std::string_view kYaDesatendido =
    "Este equipo ya tiene el acceso desatendido: desactívalo antes de unirlo a una empresa.";
inline constexpr std::size_t LARGO_MINIMO_CLAVE = 8;  // code points

RespuestaEquipo activar_desatendido(Aplicacion& aplicacion, Estado& estado, std::string_view clave);
RespuestaEquipo desactivar_desatendido(Aplicacion& aplicacion, Estado& estado);
RespuestaEquipo inscribir(Aplicacion& aplicacion, Estado& estado, std::string_view codigo);

}  // namespace app
