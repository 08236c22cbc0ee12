#include "anfitrion/equipo.hpp"

#include <unistd.h>

#include <array>
#include <cstring>

#include "texto/utf8.hpp"

namespace nucleo {

std::string nombre_equipo_desde(std::string_view bytes) {
  constexpr std::string_view LOCAL = ".local";
  std::string nombre = utf8_con_reemplazos(bytes);
  while (nombre.size() >= LOCAL.size() && std::string_view(nombre).substr(nombre.size() - LOCAL.size()) == LOCAL)
    nombre.resize(nombre.size() - LOCAL.size());
  return nombre;
}

std::string nombre_equipo() {
  std::array<char, 256> nombre{};
  if (::gethostname(nombre.data(), nombre.size() - 1) != 0) return {};
  return nombre_equipo_desde(std::string_view(nombre.data(), ::strnlen(nombre.data(), nombre.size())));
}

}  // namespace nucleo
