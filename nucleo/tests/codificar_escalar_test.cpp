// Fitting images to the encoders: the width rule, even sizes, crop versus
// resample, and malformed buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "apoyo/pintor_x.hpp"
#include "codificar/escalar.hpp"
#include "codificar/textos.hpp"

using namespace nucleo;

namespace {

Imagen imagen(std::uint32_t ancho, std::uint32_t alto, std::uint32_t semilla = 1) {
  Imagen i;
  i.ancho = ancho;
  i.alto = alto;
  i.pixeles = prueba::patron_rgba(ancho, alto, semilla);
  return i;
}

TEST(MedidasEscaladas, LaReglaDelAnchoYLosTamanosPares) {
  struct Caso {
    std::uint32_t ancho, alto;
    Medidas jpeg, h264;
  };
  const Caso casos[] = {
      {2560, 1440, {1600, 900}, {1600, 900}},
      {1920, 1080, {1600, 900}, {1600, 900}},
      {1366, 768, {1366, 768}, {1366, 768}},
      {1365, 767, {1365, 767}, {1364, 766}},
      {3000, 1, {1600, 1}, {1600, 2}},
      {1601, 900, {1600, 899}, {1600, 898}},
      {1600, 3000, {1600, 3000}, {1600, 3000}},
      {1, 1, {1, 1}, {2, 2}},
      {4000000000u, 4000000000u, {1600, 1600}, {1600, 1600}},  // no 32-bit overflow
  };
  for (const auto& c : casos) {
    EXPECT_EQ(medidas_escaladas(c.ancho, c.alto, 1600, false), c.jpeg) << c.ancho << "x" << c.alto;
    EXPECT_EQ(medidas_escaladas(c.ancho, c.alto, 1600, true), c.h264) << c.ancho << "x" << c.alto;
  }
}

TEST(EscalarImagen, UnaImagenQueCabeSeUsaSinCopiar) {
  EscaladorImagen e{1600, true, {}};
  Imagen i = imagen(1366, 768);
  auto v = escalar_imagen(e, i);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->pixeles, i.pixeles.data());
  EXPECT_EQ(v->ancho, 1366u);
  EXPECT_EQ(v->alto, 768u);
}

TEST(EscalarImagen, RecortarQuitaLaUltimaColumnaYLaUltimaFila) {
  struct Caso {
    std::uint32_t ancho, alto;
    bool pares;
    Medidas destino;
  };
  for (const Caso& c : {Caso{1365, 767, true, {1364, 766}}, Caso{1601, 900, false, {1600, 899}}}) {
    EscaladorImagen e{1600, c.pares, {}};
    Imagen i = imagen(c.ancho, c.alto);
    auto v = escalar_imagen(e, i);
    ASSERT_TRUE(v);
    ASSERT_EQ((Medidas{v->ancho, v->alto}), c.destino);
    for (std::uint32_t f = 0; f < v->alto; ++f) {
      ASSERT_EQ(0, std::memcmp(v->pixeles + std::size_t{f} * v->ancho * 4, &i.pixeles[std::size_t{f} * c.ancho * 4],
                               std::size_t{v->ancho} * 4))
          << "fila " << f;
    }
  }
}

TEST(EscalarImagen, RemuestreaAlTamanoPedido) {
  struct Caso {
    std::uint32_t ancho, alto;
    bool pares;
    Medidas destino;
  };
  const Caso casos[] = {
      {2560, 1440, false, {1600, 900}},
      {3000, 1, true, {1600, 2}},
      {1601, 900, true, {1600, 898}},
      // Taller than the image: resampled, never cut out of rows it lacks.
      {1365, 1, true, {1364, 2}},
      {1, 1, true, {2, 2}},
  };
  for (const auto& c : casos) {
    EscaladorImagen e{1600, c.pares, {}};
    Imagen i;
    i.ancho = c.ancho;
    i.alto = c.alto;
    i.pixeles.assign(bytes_de_imagen(c.ancho, c.alto), 0);
    for (std::size_t p = 0; p < i.pixeles.size(); p += 4) {
      i.pixeles[p] = 200, i.pixeles[p + 1] = 100, i.pixeles[p + 2] = 50, i.pixeles[p + 3] = 255;
    }
    auto v = escalar_imagen(e, i);
    ASSERT_TRUE(v) << c.ancho << "x" << c.alto;
    ASSERT_EQ((Medidas{v->ancho, v->alto}), c.destino);
    EXPECT_NE(v->pixeles, i.pixeles.data());
    // A flat colour stays that colour, give or take the filter's rounding.
    for (std::size_t p = 0; p < std::size_t{v->ancho} * v->alto * 4; p += 4) {
      ASSERT_NEAR(v->pixeles[p], 200, 2) << c.ancho << "x" << c.alto;
      ASSERT_NEAR(v->pixeles[p + 1], 100, 2) << c.ancho << "x" << c.alto;
      ASSERT_NEAR(v->pixeles[p + 2], 50, 2) << c.ancho << "x" << c.alto;
    }
  }
}

TEST(EscalarImagen, UnBufferQueNoCuadraEsUnErrorDeCodificacion) {
  struct Caso {
    std::uint32_t ancho, alto;
    std::size_t bytes;
    const char* texto;
  };
  const Caso casos[] = {
      {2560, 1440, 2560 * 1440 * 4 - 1, texto_codificar::IMAGEN_INCOHERENTE},  // short by one byte
      {1365, 767, 1365 * 10 * 4, texto_codificar::IMAGEN_INCOHERENTE},        // would crop past the end
      {10, 10, 10 * 10 * 4 + 4, texto_codificar::IMAGEN_INCOHERENTE},
      {0, 10, 0, texto_codificar::IMAGEN_VACIA},
      {10, 0, 0, texto_codificar::IMAGEN_VACIA},
      // 4 x w x h wraps in 32 bits to a small number.
      {65536, 16384, 0, texto_codificar::IMAGEN_INCOHERENTE},
  };
  for (const auto& c : casos) {
    EscaladorImagen e{1600, true, {}};
    Imagen i;
    i.ancho = c.ancho;
    i.alto = c.alto;
    i.pixeles.assign(c.bytes, 7);
    auto v = escalar_imagen(e, i);
    ASSERT_FALSE(v) << c.ancho << "x" << c.alto;
    EXPECT_EQ(v.error(), ErrorNucleo::codificacion(c.texto));
  }
}

}  // namespace
