#pragma once
// Texts of the input layer; each becomes the payload of a Control error
// ("no se pudo controlar este equipo: {}").
#include <string>

namespace nucleo::texto_control {

inline constexpr const char* SIN_CONEXION_X = "no se pudo abrir la pantalla X";
inline constexpr const char* CONEXION_X_PERDIDA = "se perdió la conexión con la pantalla X";
inline constexpr const char* SIN_XTEST = "la pantalla X no acepta eventos simulados (falta XTEST)";
inline constexpr const char* FUERA_DE_PANTALLA = "la posición del puntero queda fuera de la pantalla X";
inline constexpr const char* BOTON_DESCONOCIDO = "botón del ratón desconocido";
inline std::string evento_rechazado(int codigo) {
  return "la pantalla X rechazó el evento (error " + std::to_string(codigo) + ")";
}

}  // namespace nucleo::texto_control
