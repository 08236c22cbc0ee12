// The colour conversion against its formulas: reference colours and random
// pictures against a plain scalar reference, in both pixel orders.
#include <gtest/gtest.h>

#include <random>

#include "codificar/yuv.hpp"

using namespace nucleo;

namespace {

// Luma has one sample per pixel; each chroma plane has one per block of 2 x 2.
struct Planos {
  std::vector<std::uint8_t> y, u, v;
};

Planos convertir(const std::vector<std::uint8_t>& p, std::uint32_t ancho, std::uint32_t alto, bool rgba) {
  // The chroma sizes round down, so an odd last row has luma but no chroma: 50 x 7 gives 350 Y
  // samples and 25 * 3 = 75 each of U and V.
  Planos r{std::vector<std::uint8_t>(std::size_t{ancho} * alto), std::vector<std::uint8_t>(ancho / 2 * (alto / 2)),
           std::vector<std::uint8_t>(ancho / 2 * (alto / 2))};
  rgba_a_i420(p.data(), ancho, alto, rgba, r.y.data(), r.u.data(), r.v.data());
  return r;
}

// Forces one path instead of leaving the choice to the library. The caller asks ruta_disponible
// first, since a vector path needs a CPU with those instructions.
Planos convertir_por(RutaYuv ruta, const std::vector<std::uint8_t>& p, std::uint32_t ancho, std::uint32_t alto,
                     bool rgba) {
  Planos r{std::vector<std::uint8_t>(std::size_t{ancho} * alto), std::vector<std::uint8_t>(ancho / 2 * (alto / 2)),
           std::vector<std::uint8_t>(ancho / 2 * (alto / 2))};
  rgba_a_i420_por(ruta, p.data(), ancho, alto, rgba, r.y.data(), r.u.data(), r.v.data());
  return r;
}

// The formulas, one pixel and one block at a time.
Planos referencia(const std::vector<std::uint8_t>& p, std::uint32_t ancho, std::uint32_t alto, bool rgba) {
  // Sides must be even here, because the chroma loop reads x + 1 and y + 1 without a check.
  const int R = rgba ? 0 : 2, B = rgba ? 2 : 0;
  Planos r{std::vector<std::uint8_t>(std::size_t{ancho} * alto), std::vector<std::uint8_t>(ancho / 2 * (alto / 2)),
           std::vector<std::uint8_t>(ancho / 2 * (alto / 2))};
  // Widens to int, so the sums below can go negative.
  auto px = [&](std::uint32_t x, std::uint32_t y, int c) { return int{p[(std::size_t{y} * ancho + x) * 4 + c]}; };
  for (std::uint32_t y = 0; y < alto; ++y) {
    for (std::uint32_t x = 0; x < ancho; ++x) {
      // The three weights add up to 220, so Y runs from 16 for black to (220 * 255 >> 8) + 16 =
      // 235 for white and cannot overflow the byte.
      r.y[std::size_t{y} * ancho + x] =
          static_cast<std::uint8_t>(((66 * px(x, y, R) + 129 * px(x, y, 1) + 25 * px(x, y, B)) >> 8) + 16);
    }
  }
  for (std::uint32_t y = 0; y < alto; y += 2) {
    for (std::uint32_t x = 0; x < ancho; x += 2) {
      // Chroma comes from the average of the four pixels, and the + 2 rounds it to nearest: 0, 0,
      // 1, 1 gives 4 >> 2 = 1, where plain truncation would give 0.
      auto media = [&](int c) { return (px(x, y, c) + px(x + 1, y, c) + px(x, y + 1, c) + px(x + 1, y + 1, c) + 2) >> 2; };
      int rr = media(R), gg = media(1), bb = media(B);
      std::size_t i = std::size_t{y / 2} * (ancho / 2) + x / 2;
      // The shift rounds towards minus infinity. For pure red, -38 * 255 = -9690 becomes -38 and U
      // is 90; a division by 256 would give -37 and 91.
      r.u[i] = static_cast<std::uint8_t>(((-38 * rr - 74 * gg + 112 * bb) >> 8) + 128);
      r.v[i] = static_cast<std::uint8_t>(((112 * rr - 94 * gg - 18 * bb) >> 8) + 128);
    }
  }
  return r;
}

TEST(RgbaAI420, ColoresDeReferencia) {
  struct Caso {
    std::uint8_t r, g, b;
    std::uint8_t y, u, v;
  };
  const Caso casos[] = {
      {255, 255, 255, 235, 128, 128},
      {0, 0, 0, 16, 128, 128},
      {128, 128, 128, 126, 128, 128},
      {255, 0, 0, 81, 90, 239},   // U's sum is negative: the shift rounds down
      {0, 0, 255, 40, 239, 110},
  };
  for (const auto& c : casos) {
    for (bool rgba : {true, false}) {
      std::vector<std::uint8_t> p;
      // Four equal pixels make one whole chroma block, so its average is the colour itself and
      // each chroma plane has a single sample.
      for (int i = 0; i < 4; ++i) {
        if (rgba) p.insert(p.end(), {c.r, c.g, c.b, 0xff});
        else p.insert(p.end(), {c.b, c.g, c.r, 0xff});
      }
      Planos r = convertir(p, 2, 2, rgba);
      for (auto y : r.y) EXPECT_EQ(int{y}, c.y) << int{c.r} << "," << int{c.g} << "," << int{c.b};
      EXPECT_EQ(int{r.u[0]}, c.u) << int{c.r} << "," << int{c.g} << "," << int{c.b};
      EXPECT_EQ(int{r.v[0]}, c.v) << int{c.r} << "," << int{c.g} << "," << int{c.b};
    }
  }
}

TEST(RgbaAI420, ImagenesAlAzarIgualQueLaReferencia) {
  std::mt19937 azar(12345);
  struct Medida {
    std::uint32_t ancho, alto;
  };
  // The sides are even, as referencia needs. Widths such as 18, 34 and 1366 are not multiples of
  // 16 and leave a rest at the end of each row.
  for (const Medida m : {Medida{2, 2}, Medida{18, 6}, Medida{34, 2}, Medida{1600, 900}, Medida{1366, 768}}) {
    std::vector<std::uint8_t> p(std::size_t{m.ancho} * m.alto * 4);
    // The fourth byte is random too, so a conversion that let alpha into the sums would differ.
    for (auto& b : p) b = static_cast<std::uint8_t>(azar());
    for (bool rgba : {true, false}) {
      Planos a = convertir(p, m.ancho, m.alto, rgba), b = referencia(p, m.ancho, m.alto, rgba);
      EXPECT_EQ(a.y, b.y) << m.ancho << "x" << m.alto;
      EXPECT_EQ(a.u, b.u) << m.ancho << "x" << m.alto;
      EXPECT_EQ(a.v, b.v) << m.ancho << "x" << m.alto;
    }
  }
}

// Each vector path this CPU has against the pixel-by-pixel one, byte for
// byte: widths around their 16- and 32-pixel steps (row ends left over,
// none, less than one step), an odd last row, and extreme channel values,
// where a lane that saturates or a rounding added twice would show.
TEST(RgbaAI420, VectorialIgualQueEscalar) {
  std::mt19937 azar(777);
  // Counts the paths really compared, because a loop that skipped them all would pass without
  // testing anything.
  int probadas = 0;
  for (RutaYuv ruta : {RutaYuv::Sse2, RutaYuv::Avx2}) {
    if (!ruta_disponible(ruta)) continue;
    ++probadas;
    for (std::uint32_t ancho : {2u, 14u, 16u, 30u, 32u, 48u, 50u, 64u, 1600u, 1920u}) {
      for (std::uint32_t alto : {6u, 7u}) {
        for (int extremos = 0; extremos < 2; ++extremos) {
          std::vector<std::uint8_t> p(std::size_t{ancho} * alto * 4);
          // In the extreme round each channel is 0 or 255 at random, which drives the weighted
          // sums towards their limits.
          for (auto& b : p) b = extremos ? (azar() & 1 ? 255 : 0) : static_cast<std::uint8_t>(azar());
          for (bool rgba : {true, false}) {
            Planos a = convertir_por(ruta, p, ancho, alto, rgba);
            // The scalar path is the measure here rather than referencia, which cannot take the
            // odd height of 7.
            Planos b = convertir_por(RutaYuv::Escalar, p, ancho, alto, rgba);
            auto donde = ::testing::Message() << "ruta " << int(ruta) << " " << ancho << "x" << alto << " extremos "
                                              << extremos << " rgba " << rgba;
            EXPECT_EQ(a.y, b.y) << donde;
            EXPECT_EQ(a.u, b.u) << donde;
            EXPECT_EQ(a.v, b.v) << donde;
          }
        }
      }
    }
  }
#if defined(__x86_64__)
  EXPECT_GT(probadas, 0);  // SSE2 is part of every x86-64 CPU
#endif
}

}  // namespace
