#include "protocolo/espacios.hpp"

#include <cstdint>

namespace nucleo {

namespace {

bool es_espacio(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the UTF-8 sequence at `i` and its code point; a broken sequence
// counts as one byte that is not white space.
std::size_t leer_caracter(std::string_view t, std::size_t i, char32_t& c) {
  auto b = static_cast<std::uint8_t>(t[i]);
  std::size_t largo = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (largo == 0 || i + largo > t.size()) {
    c = 0xFFFD;
    return 1;
  }
  c = largo == 1 ? b : b & (0x7F >> largo);
  for (std::size_t k = 1; k < largo; ++k) {
    auto s = static_cast<std::uint8_t>(t[i + k]);
    if ((s >> 6) != 0x2) {
      c = 0xFFFD;
      return 1;
    }
    c = (c << 6) | (s & 0x3F);
  }
  return largo;
}

}  // namespace

std::string_view recortar_espacios(std::string_view t) {
  std::size_t inicio = 0, fin = 0;
  bool visto = false;
  for (std::size_t i = 0; i < t.size();) {
    char32_t c;
    std::size_t n = leer_caracter(t, i, c);
    if (!es_espacio(c)) {
      if (!visto) inicio = i;
      visto = true;
      fin = i + n;
    }
    i += n;
  }
  return visto ? t.substr(inicio, fin - inicio) : std::string_view{};
}

std::string quitar_espacios(std::string_view t) {
  std::string resto;
  for (std::size_t i = 0; i < t.size();) {
    char32_t c;
    std::size_t n = leer_caracter(t, i, c);
    if (!es_espacio(c)) resto.append(t.substr(i, n));
    i += n;
  }
  return resto;
}

}  // namespace nucleo
