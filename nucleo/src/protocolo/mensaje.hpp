#pragma once
// The 23 kinds of session message and their value sets. Wire tags and sizes
// are named here once; codificar.cpp and decodificar.cpp follow this file.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace nucleo {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t VERSION_PROTOCOLO = 4;

// The TCP port a sharing host listens on and a viewer dials by address.
inline constexpr std::uint16_t PUERTO_RED_LOCAL = 47800;

inline constexpr std::uint8_t CAP_ARCHIVOS = 1;
inline constexpr std::uint8_t CAP_BLOQUEO = 2;
inline constexpr std::uint8_t CAP_CTRL_ALT_SUPR = 4;
inline constexpr std::uint8_t CAP_PORTAPAPELES = 8;
inline constexpr std::uint8_t CAPACIDADES_VISOR = CAP_ARCHIVOS | CAP_BLOQUEO | CAP_PORTAPAPELES;

inline constexpr std::uint8_t CODEC_JPEG = 1;
inline constexpr std::uint8_t CODEC_H264 = 2;

inline constexpr std::uint8_t SISTEMA_VISOR = 3;

// Largest text or bytes field: its length travels as a u16.
inline constexpr std::size_t MAX_CAMPO = 65535;
inline constexpr std::size_t MAX_ENTRADAS = 65535;

enum class BotonRaton : std::uint8_t { Izquierdo = 0, Medio = 1, Derecho = 2 };
enum class MotivoBloqueo : std::uint8_t { Ninguno = 0, Administrador = 1, Protegida = 2 };

struct Entrada {
  std::string nombre;
  bool carpeta = false;
  std::uint64_t tamano = 0;
  bool operator==(const Entrada&) const = default;
};

namespace msg {

enum Etiqueta : std::uint8_t {
  ETQ_HOLA = 1,
  ETQ_BIENVENIDA = 2,
  ETQ_RECHAZO = 3,
  ETQ_CUADRO = 4,
  ETQ_RATON = 5,
  ETQ_BOTON = 6,
  ETQ_RUEDA = 7,
  ETQ_TECLA = 8,
  ETQ_ADIOS = 9,
  ETQ_APRETON = 10,
  ETQ_LISTO = 11,
  ETQ_VIDEO = 12,
  ETQ_PEDIR_CLAVE = 13,
  ETQ_ARCHIVO = 14,
  ETQ_TROZO = 15,
  ETQ_TROZO_LISTO = 16,
  ETQ_ARCHIVO_FIN = 17,
  ETQ_PEDIR_CARPETA = 18,
  ETQ_CARPETA = 19,
  ETQ_PEDIR_ARCHIVO = 20,
  ETQ_BLOQUEO = 21,
  ETQ_CTRL_ALT_SUPR = 22,
  ETQ_PORTAPAPELES = 23,
};

#define VURNO_IGUAL(T) bool operator==(const T&) const = default
struct Apreton { std::uint16_t version = VERSION_PROTOCOLO; Bytes parte; VURNO_IGUAL(Apreton); };
struct Hola { std::string nombre; std::uint8_t codecs = 0, sistema = 0, capacidades = 0; VURNO_IGUAL(Hola); };
struct Bienvenida {
  std::string nombre;
  std::uint32_t ancho = 0, alto = 0;
  std::uint8_t codec = 0, capacidades = 0;
  VURNO_IGUAL(Bienvenida);
};
struct Rechazo { std::string motivo; VURNO_IGUAL(Rechazo); };
struct Cuadro { Bytes jpeg; VURNO_IGUAL(Cuadro); };
struct Video { bool clave = false; Bytes datos; VURNO_IGUAL(Video); };
struct PedirClave { VURNO_IGUAL(PedirClave); };
struct Listo { VURNO_IGUAL(Listo); };
struct Raton { float x = 0, y = 0; VURNO_IGUAL(Raton); };
struct Boton { BotonRaton boton = BotonRaton::Izquierdo; bool presionado = false; VURNO_IGUAL(Boton); };
struct Rueda { std::int16_t dx = 0, dy = 0; VURNO_IGUAL(Rueda); };
struct Tecla { std::string codigo; bool presionado = false; VURNO_IGUAL(Tecla); };
struct Adios { VURNO_IGUAL(Adios); };
struct Archivo { std::uint32_t id = 0; std::string nombre; std::uint64_t tamano = 0; VURNO_IGUAL(Archivo); };
struct Trozo { std::uint32_t id = 0; Bytes datos; VURNO_IGUAL(Trozo); };
struct TrozoListo { std::uint32_t id = 0; VURNO_IGUAL(TrozoListo); };
struct ArchivoFin { std::uint32_t id = 0; std::string error; VURNO_IGUAL(ArchivoFin); };
struct PedirCarpeta { std::string ruta; VURNO_IGUAL(PedirCarpeta); };
struct Carpeta {
  std::string ruta, padre;
  std::vector<Entrada> entradas;
  std::string error;
  VURNO_IGUAL(Carpeta);
};
struct PedirArchivo { std::uint32_t id = 0; std::string ruta; VURNO_IGUAL(PedirArchivo); };
struct Bloqueo { MotivoBloqueo motivo = MotivoBloqueo::Ninguno; VURNO_IGUAL(Bloqueo); };
struct CtrlAltSupr { VURNO_IGUAL(CtrlAltSupr); };
struct Portapapeles { std::string texto; VURNO_IGUAL(Portapapeles); };
#undef VURNO_IGUAL

}  // namespace msg

using Mensaje = std::variant<msg::Apreton, msg::Hola, msg::Bienvenida, msg::Rechazo, msg::Cuadro, msg::Video,
                             msg::PedirClave, msg::Listo, msg::Raton, msg::Boton, msg::Rueda, msg::Tecla, msg::Adios,
                             msg::Archivo, msg::Trozo, msg::TrozoListo, msg::ArchivoFin, msg::PedirCarpeta,
                             msg::Carpeta, msg::PedirArchivo, msg::Bloqueo, msg::CtrlAltSupr, msg::Portapapeles>;

template <class T>
bool es(const Mensaje& m) {
  return std::holds_alternative<T>(m);
}

}  // namespace nucleo
