#pragma once
// Texts of the encoding layer; each becomes the payload of a Codificacion
// error ("no se pudo comprimir la pantalla: {}").
#include <string>

namespace nucleo::texto_codificar {

inline constexpr const char* IMAGEN_VACIA = "la imagen no tiene píxeles";
inline constexpr const char* IMAGEN_INCOHERENTE = "la imagen no tiene los bytes que dice su tamaño";
inline constexpr const char* IMAGEN_ENORME = "la imagen es demasiado grande";
inline constexpr const char* ESCALADO = "no se pudo cambiar el tamaño de la imagen";
inline constexpr const char* H264_TAMANO = "la pantalla es demasiado grande para H.264 (como mucho 3840 × 2160)";
inline constexpr const char* H264_PEQUENA = "la pantalla es demasiado pequeña para H.264 (como poco 16 × 16)";
inline constexpr const char* H264_CREAR = "no se pudo crear el codificador H.264";

// OpenH264 answers with numbers only.
inline std::string h264_fallo(const char* que, long codigo) {
  return std::string("OpenH264 falló al ") + que + " (código " + std::to_string(codigo) + ")";
}

}  // namespace nucleo::texto_codificar
