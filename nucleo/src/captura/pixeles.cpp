#include "captura/pixeles.hpp"

namespace nucleo {

void x_a_rgba(const std::uint8_t* __restrict origen, std::uint8_t* __restrict destino, std::size_t pixeles,
              bool lsb) {
  // Fixed byte moves per pixel, which the compiler turns into shuffles.
  if (lsb) {
    for (std::size_t i = 0; i < pixeles; ++i) {
      destino[4 * i + 0] = origen[4 * i + 2];
      destino[4 * i + 1] = origen[4 * i + 1];
      destino[4 * i + 2] = origen[4 * i + 0];
      destino[4 * i + 3] = 0xff;
    }
    return;
  }
  for (std::size_t i = 0; i < pixeles; ++i) {
    destino[4 * i + 0] = origen[4 * i + 1];
    destino[4 * i + 1] = origen[4 * i + 2];
    destino[4 * i + 2] = origen[4 * i + 3];
    destino[4 * i + 3] = 0xff;
  }
}

}  // namespace nucleo
