#pragma once
// Texts of the capture layer; each becomes the payload of a Captura error
// ("no se pudo capturar la pantalla: {}").
#include <string>

namespace nucleo::texto_captura {

inline constexpr const char* SIN_PANTALLAS = "este equipo no tiene pantallas";
inline constexpr const char* DETENIDA = "la captura se detuvo";
inline constexpr const char* SIN_IMAGEN = "la pantalla no entregó ninguna imagen";

// X11.
inline constexpr const char* SIN_CONEXION_X = "no se pudo abrir la pantalla X";
inline constexpr const char* CONEXION_X_PERDIDA = "se perdió la conexión con la pantalla X";
inline constexpr const char* SIN_RANDR = "la pantalla X no informa sus monitores (falta RandR 1.5)";
inline constexpr const char* FORMATO_X = "la pantalla X usa un formato de color que no se puede capturar";
inline constexpr const char* MONITOR_IDO = "el monitor elegido ya no está";
inline constexpr const char* MONITOR_FUERA = "el monitor elegido queda fuera de la pantalla";
inline constexpr const char* IMAGEN_X = "la pantalla X no entregó la imagen";

// Wayland, through D-Bus.
inline constexpr const char* SIN_BUS = "no se pudo abrir el bus de sesión";
inline constexpr const char* SIN_CARPETA = "no se pudo crear la carpeta de capturas";
inline constexpr const char* GNOME_NO = "GNOME Shell no tomó la captura";
inline constexpr const char* GNOME_OTRO_LUGAR = "GNOME Shell guardó la captura en otro lugar";
inline constexpr const char* PORTAL_SIN_RESPUESTA = "el portal no respondió a tiempo";
inline constexpr const char* PORTAL_NO = "el portal no entregó la captura";
inline constexpr const char* PORTAL_SIN_URI = "el portal no dijo dónde está la captura";
inline constexpr const char* ARCHIVO_ILEGIBLE = "no se pudo leer la captura";
inline constexpr const char* FORMATO_ARCHIVO = "la captura tiene un formato que no se puede usar";
inline std::string ningun_servicio(const std::string& gnome, const std::string& portal) {
  return "ningún servicio de capturas respondió (GNOME Shell: " + gnome + "; portal: " + portal + ")";
}

}  // namespace nucleo::texto_captura
