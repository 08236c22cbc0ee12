#include "lib/id_equipo.hpp"

#include <sodium.h>

#include "texto/espacios.hpp"
#include "texto/hex.hpp"

namespace encuentro {

std::optional<std::uint64_t> leer_id(std::string_view texto) {
  std::string digitos = nucleo::quitar_espacios(texto);
  if (digitos.size() != 9 || digitos[0] == '0') return std::nullopt;
  std::uint64_t id = 0;
  for (char c : digitos) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return id;
}

std::string formatear_id(std::uint64_t id) {
  std::string digitos = std::to_string(id);
  std::string texto;
  for (std::size_t i = 0; i < digitos.size(); ++i) {
    if (i > 0 && i % 3 == 0) texto.push_back(' ');
    texto.push_back(digitos[i]);
  }
  return texto;
}

std::string formatear_identidad(const Identidad& identidad) {
  return std::to_string(identidad.id) + " " + nucleo::codificar_hex(identidad.ficha);
}

std::optional<Identidad> leer_identidad(std::string_view texto) {
  texto = nucleo::recortar_espacios(texto);
  auto espacio = texto.find(' ');
  if (espacio == std::string_view::npos) return std::nullopt;
  auto id = leer_id(texto.substr(0, espacio));
  auto ficha = nucleo::leer_credencial_hex(texto.substr(espacio + 1));
  std::optional<Identidad> identidad;
  if (id && ficha) {
    identidad.emplace();
    identidad->id = *id;
    identidad->ficha = *ficha;
  }
  if (ficha) sodium_memzero(ficha->data(), ficha->size());
  return identidad;
}

std::string depurar_identidad(const Identidad& identidad) {
  return "Identidad { id: " + std::to_string(identidad.id) + ", ficha: (oculta) }";
}

}  // namespace encuentro
