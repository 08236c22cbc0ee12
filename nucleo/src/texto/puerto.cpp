#include "texto/puerto.hpp"

namespace nucleo {

std::optional<std::uint16_t> leer_puerto(std::string_view texto) {
  if (texto.empty()) return std::nullopt;
  unsigned valor = 0;
  for (char c : texto) {
    if (c < '0' || c > '9') return std::nullopt;
    valor = valor * 10 + static_cast<unsigned>(c - '0');
    if (valor > 65535) return std::nullopt;  // before it can overflow
  }
  return static_cast<std::uint16_t>(valor);
}

std::optional<std::string_view> leer_puerto_escrito(std::string_view texto) {
  if (texto.starts_with('+')) texto.remove_prefix(1);
  if (!leer_puerto(texto)) return std::nullopt;
  return texto;
}

}  // namespace nucleo
