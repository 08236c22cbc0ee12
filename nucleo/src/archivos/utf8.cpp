/*
 * Converts between UTF-8 bytes and code points. Decoding accepts any bytes and puts U+FFFD where a
 * sequence is malformed, so decoding and then encoding yields valid UTF-8.
 */
#include "archivos/utf8.hpp"

#include <cstdint>

namespace nucleo {

namespace {

constexpr char32_t REEMPLAZO = 0xFFFD;

bool es_continuacion(unsigned char b, unsigned char minimo = 0x80, unsigned char maximo = 0xBF) {
  return b >= minimo && b <= maximo;
}

}  // namespace

std::u32string decodificar_utf8(std::string_view bytes) {
  std::u32string salida;
  // Each pass consumes at least one byte and adds one character, so the byte count is enough room.
  salida.reserve(bytes.size());
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < bytes.size()) {
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
      salida.push_back(b0);
      ++i;
      continue;
    }
    std::size_t largo = 0;
    // Only the second byte has narrower limits: after E0 or F0 they reject overlong forms, and
    // after F4 values above U+10FFFF.
    unsigned char min1 = 0x80, max1 = 0xBF;
    char32_t valor = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      largo = 2, valor = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      largo = 3, valor = b0 & 0x0F;
      if (b0 == 0xE0) min1 = 0xA0;
      if (b0 == 0xED) max1 = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      largo = 4, valor = b0 & 0x07;
      if (b0 == 0xF0) min1 = 0x90;
      if (b0 == 0xF4) max1 = 0x8F;
    } else {
      // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence; each becomes its
      // own replacement.
      salida.push_back(REEMPLAZO);
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < largo; ++k) {
      if (i + k >= bytes.size()) break;
      bool bien = k == 1 ? es_continuacion(byte(i + k), min1, max1) : es_continuacion(byte(i + k));
      if (!bien) break;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      valor = (valor << 6) | (byte(i + k) & 0x3F);
    }
    if (k == largo) {
      salida.push_back(valor);
      i += largo;
    } else {
      salida.push_back(REEMPLAZO);
      // For E2 82 41, k stops at 2: one replacement covers the first two bytes and 41 is then read
      // as "A".
      i += k;  // the offending byte starts the next sequence
    }
  }
  return salida;
}

std::string codificar_utf8(std::u32string_view texto) {
  std::string salida;
  // One byte per character is only the minimum; the string grows for wider ones.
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

std::string utf8_con_reemplazo(std::string_view bytes) { return codificar_utf8(decodificar_utf8(bytes)); }

}  // namespace nucleo
