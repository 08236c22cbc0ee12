#pragma once
// Reading a command's arguments: each by its key, as its type. A missing
// required key or a value of another type fails the call with one sentence
// that names the command and the key; an optional one reads as none when
// missing or null; other keys are ignored.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "comandos/llamada.hpp"

namespace app {

class ErrorArgumento : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string frase_argumento(const std::string& comando, const std::string& clave, const std::string& motivo);

template <class T>
T argumento(const Llamada& llamada, const char* clave) {
  auto it = llamada.argumentos.find(clave);
  if (it == llamada.argumentos.end()) throw ErrorArgumento(frase_argumento(llamada.nombre, clave, "falta la clave"));
  try {
    return it->template get<T>();
  } catch (const Json::exception& e) {
    throw ErrorArgumento(frase_argumento(llamada.nombre, clave, e.what()));
  }
}

template <class T>
std::optional<T> argumento_opcional(const Llamada& llamada, const char* clave) {
  auto it = llamada.argumentos.find(clave);
  if (it == llamada.argumentos.end() || it->is_null()) return std::nullopt;
  return argumento<T>(llamada, clave);
}

// The page's input record (argument `evento` of `entrada`), tagged by `tipo`.
namespace entrada {
struct Raton {
  float x = 0, y = 0;
  bool operator==(const Raton&) const = default;
};
struct Boton {
  std::uint8_t boton = 0;
  bool presionado = false;
  bool operator==(const Boton&) const = default;
};
struct Rueda {
  std::int16_t dx = 0, dy = 0;
  bool operator==(const Rueda&) const = default;
};
struct Tecla {
  std::string codigo;
  bool presionado = false;
  bool operator==(const Tecla&) const = default;
};
}  // namespace entrada
using EntradaPagina = std::variant<entrada::Raton, entrada::Boton, entrada::Rueda, entrada::Tecla>;

// The record, or the reader's sentence.
std::variant<EntradaPagina, std::string> leer_entrada(const Json& valor);

}  // namespace app
