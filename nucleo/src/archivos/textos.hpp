#pragma once
// Every text of file transfer that a user or the peer sees, in one table.
// "{}" marks where `rellenar` puts each value, in order.
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

namespace nucleo::textos {

// Endings of a sending thread.
inline constexpr std::string_view SE_CANCELO = "Se canceló.";
inline constexpr std::string_view NO_SE_PUDO_LEER = "No se pudo leer el archivo ({}).";
inline constexpr std::string_view CAMBIO_MIENTRAS = "El archivo cambió mientras se mandaba.";
inline constexpr std::string_view DEJO_DE_RESPONDER = "El otro equipo dejó de responder.";
inline constexpr std::string_view SE_CORTO_LA_SESION = "Se cortó la sesión.";
// A thread that could not be started: the peer is told so it stops waiting.
inline constexpr std::string_view NO_SE_PUDO_EMPEZAR = "No se pudo empezar a mandar el archivo.";

// Answers to a peer's offer or request.
inline constexpr std::string_view ANFITRION_NO_PUDO_GUARDAR = "Ese equipo no pudo guardar el archivo ({}).";
inline constexpr std::string_view DEMASIADOS_A_LA_VEZ = "llegan demasiados archivos a la vez";
inline constexpr std::string_view OCUPADO_CON_ARCHIVOS = "ese equipo está ocupado con otros archivos";
inline constexpr std::string_view NO_SE_PUDO_ABRIR = "No se pudo abrir ({}).";
inline constexpr std::string_view ES_UNA_CARPETA = "Es una carpeta: elige un archivo.";
inline constexpr std::string_view NO_ES_ARCHIVO_NORMAL = "no es un archivo normal";
inline constexpr std::string_view NO_SE_PUDO_GUARDAR_AQUI = "No se pudo guardar «{}» aquí ({}).";
inline constexpr std::string_view CANCELASTE = "Cancelaste el archivo.";

// Receiving.
inline constexpr std::string_view NO_SE_PUDO_GUARDAR_NOMBRE = "No se pudo guardar «{}» ({}).";
inline constexpr std::string_view LLEGO_MAS = "llegó más de lo anunciado";
inline constexpr std::string_view NO_SE_PUDO_GUARDAR = "No se pudo guardar ({}).";
inline constexpr std::string_view FALTARON = "faltaron {} bytes";

// Folder listings.
inline constexpr std::string_view NO_SE_PUDO_ABRIR_CARPETA = "No se pudo abrir esa carpeta ({}).";

// Offering a local file to the host.
inline constexpr std::string_view CARPETAS_NO = "Las carpetas no se pueden mandar todavía: elige archivos.";

// Names.
inline constexpr std::string_view NOMBRE_POR_DEFECTO = "archivo";
inline constexpr std::string_view SUFIJO_PARCIAL = ".part";
inline constexpr std::string_view NOMBRE_NUMERADO = "{} ({}){}";

std::string rellenar(std::string_view plantilla, std::initializer_list<std::string_view> valores);

// The system's text for an errno or an error code.
std::string de_errno(int codigo);
std::string de_error(const std::error_code& error);

}  // namespace nucleo::textos
