#pragma once
// Reading a command's arguments: each by its key, as its type. A missing
// required key or a value of another type fails the call with one sentence
// that names the command and the key; an optional one reads as none when
// missing or null; other keys are ignored.
#include <cstdint>
#include <limits>
#include <type_traits>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "comandos/llamada.hpp"
#include "escritorio/entrada.hpp"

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
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      // The reader wraps a number that does not fit (-1 as 4294967295): refused here.
      if (!it->is_number_integer())
        throw ErrorArgumento(frase_argumento(llamada.nombre, clave, "se esperaba un número entero"));
      bool cabe;
      if (it->is_number_unsigned()) {
        cabe = it->template get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
      } else {
        const auto v = it->template get<std::int64_t>();
        if constexpr (std::is_signed_v<T>) {
          cabe = v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
        } else {
          cabe = v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<T>::max();
        }
      }
      if (!cabe) throw ErrorArgumento(frase_argumento(llamada.nombre, clave, "el número no cabe en su tipo"));
    }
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

// The record, or the reader's sentence.
std::variant<EntradaPagina, std::string> leer_entrada(const Json& valor);

}  // namespace app
