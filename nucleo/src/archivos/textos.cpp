/*
 * Builds user-visible messages by filling templates and by turning system error codes into text.
 */
#include "archivos/textos.hpp"

#include <cstring>

namespace nucleo::textos {

// Filling NOMBRE_NUMERADO with "foto", "2" and ".jpg" gives "foto (2).jpg". Inserted values are
// not searched for "{}"; spare placeholders stay as written and spare values are ignored.
std::string rellenar(std::string_view plantilla, std::initializer_list<std::string_view> valores) {
  std::string salida;
  auto valor = valores.begin();
  std::size_t desde = 0;
  while (true) {
    std::size_t hueco = plantilla.find("{}", desde);
    if (hueco == std::string_view::npos || valor == valores.end()) break;
    salida.append(plantilla.substr(desde, hueco - desde));
    salida.append(*valor++);
    desde = hueco + 2;
  }
  salida.append(plantilla.substr(desde));
  return salida;
}

std::string de_errno(int codigo) {
  char memoria[256];
  // GNU strerror_r: thread-safe, returns the text (maybe not in `memoria`).
  return ::strerror_r(codigo, memoria, sizeof memoria);
}

std::string de_error(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return de_errno(error.value());
  return error.message();
}

}  // namespace nucleo::textos
