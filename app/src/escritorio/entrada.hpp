#pragma once
// The page's input record (argument `evento` of `entrada`), tagged by `tipo`.
#include <cstdint>
#include <string>
#include <variant>

namespace app {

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

}  // namespace app
