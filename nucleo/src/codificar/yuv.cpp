#include "codificar/yuv.hpp"

#include <cstddef>

namespace nucleo {

namespace {

// Every intermediate fits 16 bits (66 + 129 + 25 = 220 and 38 + 74 = 112 =
// 94 + 18, times 255), so the sums are written in 16-bit lanes; that and the
// fixed channel offsets let the compiler vectorise each loop.
template <int R, int B>
void convertir(const std::uint8_t* __restrict p, std::uint32_t ancho, std::uint32_t alto, std::uint8_t* __restrict y,
               std::uint8_t* __restrict u, std::uint8_t* __restrict v) {
  const std::size_t w = ancho, mitad = ancho / 2;
  for (std::size_t fila = 0; fila < alto; ++fila) {
    const std::uint8_t* __restrict f = p + fila * w * 4;
    std::uint8_t* __restrict yf = y + fila * w;
    for (std::size_t i = 0; i < w; ++i) {
      std::uint16_t s = static_cast<std::uint16_t>(66 * f[4 * i + R] + 129 * f[4 * i + 1] + 25 * f[4 * i + B]);
      yf[i] = static_cast<std::uint8_t>((s >> 8) + 16);
    }
  }
  for (std::size_t fila = 0; fila < alto / 2; ++fila) {
    const std::uint8_t* __restrict f0 = p + 2 * fila * w * 4;
    const std::uint8_t* __restrict f1 = f0 + w * 4;
    std::uint8_t* __restrict uf = u + fila * mitad;
    std::uint8_t* __restrict vf = v + fila * mitad;
    for (std::size_t i = 0; i < mitad; ++i) {
      const std::size_t a = 8 * i, b = 8 * i + 4;
      std::int16_t r = static_cast<std::int16_t>((f0[a + R] + f0[b + R] + f1[a + R] + f1[b + R] + 2) >> 2);
      std::int16_t g = static_cast<std::int16_t>((f0[a + 1] + f0[b + 1] + f1[a + 1] + f1[b + 1] + 2) >> 2);
      std::int16_t bl = static_cast<std::int16_t>((f0[a + B] + f0[b + B] + f1[a + B] + f1[b + B] + 2) >> 2);
      std::int16_t su = static_cast<std::int16_t>(-38 * r - 74 * g + 112 * bl);
      std::int16_t sv = static_cast<std::int16_t>(112 * r - 94 * g - 18 * bl);
      uf[i] = static_cast<std::uint8_t>((su >> 8) + 128);
      vf[i] = static_cast<std::uint8_t>((sv >> 8) + 128);
    }
  }
}

}  // namespace

void rgba_a_i420(const std::uint8_t* pixeles, std::uint32_t ancho, std::uint32_t alto, bool rgba, std::uint8_t* y,
                 std::uint8_t* u, std::uint8_t* v) {
  if (rgba) {
    convertir<0, 2>(pixeles, ancho, alto, y, u, v);
  } else {
    convertir<2, 0>(pixeles, ancho, alto, y, u, v);
  }
}

}  // namespace nucleo
