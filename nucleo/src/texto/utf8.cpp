#include "texto/utf8.hpp"

#include <cstdint>

namespace nucleo {

namespace {

constexpr char32_t REEMPLAZO = 0xFFFD;
constexpr std::string_view REEMPLAZO_UTF8 = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0; then `fin` is where the
// ill-formed part ends, so a replacement stands for exactly that part.
std::size_t secuencia(std::string_view s, std::size_t i, std::size_t& fin) {
  auto b = static_cast<std::uint8_t>(s[i]);
  if (b < 0x80) return fin = i + 1, 1;
  std::size_t siguen = 0;
  std::uint8_t menor = 0x80, mayor = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    siguen = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    siguen = 2;
    if (b == 0xE0) menor = 0xA0;  // no overlong forms
    if (b == 0xED) mayor = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    siguen = 3;
    if (b == 0xF0) menor = 0x90;
    if (b == 0xF4) mayor = 0x8F;  // nothing above U+10FFFF
  } else {
    return fin = i + 1, 0;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < siguen; ++k, ++j) {
    std::uint8_t lo = k == 0 ? menor : 0x80, hi = k == 0 ? mayor : 0xBF;
    if (j >= s.size() || static_cast<std::uint8_t>(s[j]) < lo || static_cast<std::uint8_t>(s[j]) > hi)
      return fin = j, 0;
  }
  fin = j;
  return j - i;
}

}  // namespace

bool es_utf8_valido(std::string_view s) {
  for (std::size_t i = 0, fin = 0; i < s.size(); i = fin)
    if (secuencia(s, i, fin) == 0) return false;
  return true;
}

std::string utf8_con_reemplazos(std::string_view s) {
  std::string texto;
  texto.reserve(s.size());
  for (std::size_t i = 0, fin = 0; i < s.size(); i = fin) {
    if (secuencia(s, i, fin) == 0)
      texto += REEMPLAZO_UTF8;
    else
      texto.append(s.substr(i, fin - i));
  }
  return texto;
}

std::size_t leer_caracter(std::string_view s, std::size_t i, char32_t& c) {
  std::size_t fin = 0;
  std::size_t largo = secuencia(s, i, fin);
  if (largo == 0) {
    c = REEMPLAZO;
    return fin - i;
  }
  auto b = static_cast<std::uint8_t>(s[i]);
  c = largo == 1 ? b : b & (0x7F >> largo);
  for (std::size_t k = 1; k < largo; ++k) c = (c << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
  return largo;
}

std::u32string decodificar_utf8(std::string_view s) {
  std::u32string salida;
  salida.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    i += leer_caracter(s, i, c);
    salida.push_back(c);
  }
  return salida;
}

std::string codificar_utf8(std::u32string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  for (char32_t c : texto) {
    if (c < 0x80) {
      salida.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      salida.push_back(static_cast<char>(0xC0 | (c >> 6)));
      salida.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      salida.push_back(static_cast<char>(0xE0 | (c >> 12)));
      salida.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      salida.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      salida.push_back(static_cast<char>(0xF0 | (c >> 18)));
      salida.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      salida.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      salida.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return salida;
}

}  // namespace nucleo
