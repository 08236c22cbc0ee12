#include "anfitrion/texto.hpp"

#include <sodium.h>

#include <cstdint>

namespace nucleo {

namespace {

constexpr std::string_view REEMPLAZO = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0; then `fin` is where the
// ill-formed part ends (the longest prefix of a valid sequence, at least one
// byte), so a replacement stands for exactly that part.
std::size_t secuencia(std::string_view s, std::size_t i, std::size_t& fin) {
  auto b = static_cast<std::uint8_t>(s[i]);
  if (b < 0x80) return fin = i + 1, 1;
  std::size_t siguen = 0;
  std::uint8_t menor = 0x80, mayor = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    siguen = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    siguen = 2;
    if (b == 0xE0) menor = 0xA0;
    if (b == 0xED) mayor = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    siguen = 3;
    if (b == 0xF0) menor = 0x90;
    if (b == 0xF4) mayor = 0x8F;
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
      texto += REEMPLAZO;
    else
      texto.append(s.substr(i, fin - i));
  }
  return texto;
}

void borrar_texto(std::string& texto) {
  // capacity() covers the short-string buffer too, where a move leaves bytes.
  sodium_memzero(texto.data(), texto.capacity());
  texto.clear();
}

}  // namespace nucleo
