#include "captura/pixeles.hpp"

#include <bit>
#include <cstring>

namespace nucleo {

namespace {

// On a little-endian host a pixel read as one word is 0xXXRRGGBB for an
// LSB-first server; swapping R and B and setting the top byte gives the
// bytes R, G, B, 0xff. Whole-word shifts and masks vectorise well.
void lsb_por_palabras(const std::uint8_t* __restrict origen, std::uint8_t* __restrict destino, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t v;
    std::memcpy(&v, origen + 4 * i, 4);
    std::uint32_t s = ((v >> 16) & 0xffu) | (v & 0xff00u) | ((v & 0xffu) << 16) | 0xff000000u;
    std::memcpy(destino + 4 * i, &s, 4);
  }
}

}  // namespace

void x_a_rgba(const std::uint8_t* __restrict origen, std::uint8_t* __restrict destino, std::size_t pixeles,
              bool lsb) {
  if (lsb && std::endian::native == std::endian::little) {
    lsb_por_palabras(origen, destino, pixeles);
    return;
  }
  const int r = lsb ? 2 : 1, g = lsb ? 1 : 2, b = lsb ? 0 : 3;
  for (std::size_t i = 0; i < pixeles; ++i) {
    destino[4 * i + 0] = origen[4 * i + r];
    destino[4 * i + 1] = origen[4 * i + g];
    destino[4 * i + 2] = origen[4 * i + b];
    destino[4 * i + 3] = 0xff;
  }
}

}  // namespace nucleo
