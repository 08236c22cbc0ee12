// The JPEG encoder, its output decoded back with libjpeg-turbo.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>

#include "codificar/codificador.hpp"
#include "codificar/jpeg.hpp"
#include "codificar/textos.hpp"

using namespace nucleo;

namespace {

// Smooth content, so that a decoded pixel lands close to its source.
Imagen suave(std::uint32_t ancho, std::uint32_t alto, std::uint8_t orden = ORDEN_RGBA, int desfase = 0) {
  Imagen i;
  i.ancho = ancho;
  i.alto = alto;
  i.orden = orden;
  i.pixeles.resize(bytes_de_imagen(ancho, alto));
  for (std::uint32_t y = 0; y < alto; ++y) {
    for (std::uint32_t x = 0; x < ancho; ++x) {
      std::uint8_t* p = &i.pixeles[(std::size_t{y} * ancho + x) * 4];
      // The colours are worked out before the layout is chosen, so both orders describe the same
      // picture. The ramps stay below 255 because x < ancho and y < alto; blue wraps at 256.
      std::uint8_t r = static_cast<std::uint8_t>(x * 255 / ancho), g = static_cast<std::uint8_t>(y * 255 / alto),
                   b = static_cast<std::uint8_t>((128 + desfase) & 0xff);
      p[0] = orden == ORDEN_RGBA ? r : b;
      p[1] = g;
      p[2] = orden == ORDEN_RGBA ? b : r;
      p[3] = 0x11;  // alpha is ignored
    }
  }
  return i;
}

// The pixels are packed as three bytes each, with no row padding, and in RGB order whatever the
// source had. A submuestreo of -1 means that no header was read.
struct Decodificada {
  int ancho = 0, alto = 0, submuestreo = -1;
  std::vector<std::uint8_t> rgb;
};

Decodificada decodificar(const Bytes& jpeg) {
  Decodificada d;
  tjhandle t = tjInitDecompress();
  int espacio = 0;
  // The header is read first because the output buffer is sized from it.
  EXPECT_EQ(tjDecompressHeader3(t, jpeg.data(), jpeg.size(), &d.ancho, &d.alto, &d.submuestreo, &espacio), 0);
  d.rgb.resize(std::size_t(d.ancho) * d.alto * 3);
  // The pitch of 0 means tightly packed rows, matching the size reserved above.
  EXPECT_EQ(tjDecompress2(t, jpeg.data(), jpeg.size(), d.rgb.data(), d.ancho, 0, d.alto, TJPF_RGB, 0), 0);
  tjDestroy(t);
  return d;
}

// For steps that must produce a JPEG: an error or a Nada counts as a failure and gives empty
// bytes. A repeated picture therefore cannot go through here.
Bytes codificar_jpeg(Codificador& c, Imagen i) {
  auto r = c.codificar(std::move(i));
  EXPECT_TRUE(r) << (r ? "" : mostrar_error_nucleo(r.error()));
  if (!r || !std::holds_alternative<codificado::Jpeg>(*r)) {
    ADD_FAILURE() << "no salió un JPEG";
    return {};
  }
  return std::get<codificado::Jpeg>(*r).jpeg;
}

// The same picture as the library makes it at a given quality.
Bytes de_referencia(const Imagen& i, int calidad, int submuestreo) {
  // Takes pictures in RGBA order, since it passes TJPF_RGBX, where the fourth byte is ignored. It
  // does not scale, so it matches the encoder only for sizes the encoder leaves alone.
  tjhandle t = tjInitCompress();
  unsigned char* salida = nullptr;
  unsigned long tamano = 0;
  tjCompress2(t, i.pixeles.data(), int(i.ancho), int(i.ancho * 4), int(i.alto), TJPF_RGBX, &salida, &tamano,
              submuestreo, calidad, 0);
  // The library allocated salida, so the bytes are copied out before tjFree releases them.
  Bytes b(salida, salida + tamano);
  tjFree(salida);
  tjDestroy(t);
  return b;
}

TEST(CodificadorJpeg, SeDecodificaConSuTamanoYPixelesCercanos) {
  for (std::uint8_t orden : {ORDEN_RGBA, ORDEN_BGRA}) {
    CodificadorJpeg c({});
    Imagen i = suave(640, 360, orden);
    Bytes jpeg = codificar_jpeg(c, i);
    ASSERT_GE(jpeg.size(), 4u);
    // FF D8 is the marker that starts every JPEG.
    EXPECT_EQ(jpeg[0], 0xff);
    EXPECT_EQ(jpeg[1], 0xd8);
    Decodificada d = decodificar(jpeg);
    ASSERT_EQ(d.ancho, 640);
    ASSERT_EQ(d.alto, 360);
    EXPECT_EQ(d.submuestreo, TJSAMP_420);
    double error = 0;
    int peor = 0;
    // Where red and blue sit in the source; the decoded side is always RGB. With the wrong order
    // in the encoder, the red ramp would be compared with the flat blue.
    const int R = orden == ORDEN_RGBA ? 0 : 2, B = orden == ORDEN_RGBA ? 2 : 0;
    for (std::size_t p = 0; p < std::size_t{640} * 360; ++p) {
      const std::uint8_t* s = &i.pixeles[p * 4];
      const std::uint8_t* o = &d.rgb[p * 3];
      for (auto [a, b] : {std::pair{s[R], o[0]}, std::pair{s[1], o[1]}, std::pair{s[B], o[2]}}) {
        int diferencia = std::abs(int{a} - int{b});
        error += diferencia;
        peor = std::max(peor, diferencia);
      }
    }
    // The mean catches a loss spread over the picture and the worst sample catches a local fault
    // that 691200 samples would average away.
    EXPECT_LT(error / (640.0 * 360 * 3), 2.0) << "orden " << int{orden};
    EXPECT_LT(peor, 24) << "orden " << int{orden};
  }
}

TEST(CodificadorJpeg, CalidadYSubmuestreo) {
  struct Caso {
    std::uint8_t calidad;
    int usada, submuestreo;
  };
  // Quality is held between 1 and 100, so 0 becomes 1 and 255 becomes 100. Chroma keeps full
  // resolution from 90 on; 89 and 90 test both sides of that step.
  const Caso casos[] = {{0, 1, TJSAMP_420},    {1, 1, TJSAMP_420},   {60, 60, TJSAMP_420},
                        {89, 89, TJSAMP_420},  {90, 90, TJSAMP_444}, {100, 100, TJSAMP_444},
                        {255, 100, TJSAMP_444}};
  const Imagen i = suave(320, 200);
  for (const auto& c : casos) {
    CodificadorJpeg codificador({1600, 3000, c.calidad});
    EXPECT_EQ(codificador.calidad(), c.usada);
    Bytes jpeg = codificar_jpeg(codificador, i);
    EXPECT_EQ(decodificar(jpeg).submuestreo, c.submuestreo) << int{c.calidad};
    // Equal bytes show that the quality reported by calidad() is the one really used for
    // compressing, which the subsampling alone would not tell.
    EXPECT_EQ(jpeg, de_referencia(i, c.usada, c.submuestreo)) << int{c.calidad};
  }
}

TEST(CodificadorJpeg, LaTablaDeTamanos) {
  struct Caso {
    std::uint32_t ancho, alto;
    int sale_ancho, sale_alto;
  };
  // Unlike H.264, JPEG keeps odd sides: 1365 x 767 stays as it is and 1601 x 900 gives 899 rows.
  // For 3000 x 1 the scaled height is about 0.53, and it must come out as 1, not 0.
  const Caso casos[] = {{2560, 1440, 1600, 900}, {1920, 1080, 1600, 900}, {1366, 768, 1366, 768},
                        {1365, 767, 1365, 767},  {3000, 1, 1600, 1},      {1601, 900, 1600, 899}};
  for (const auto& c : casos) {
    CodificadorJpeg codificador({});
    Decodificada d = decodificar(codificar_jpeg(codificador, suave(c.ancho, c.alto)));
    EXPECT_EQ(d.ancho, c.sale_ancho) << c.ancho << "x" << c.alto;
    EXPECT_EQ(d.alto, c.sale_alto) << c.ancho << "x" << c.alto;
  }
}

TEST(CodificadorJpeg, UnaImagenIgualALaAnteriorNoSeManda) {
  CodificadorJpeg c({});
  const Imagen a = suave(200, 100, ORDEN_RGBA, 0), b = suave(200, 100, ORDEN_RGBA, 40);
  struct Paso {
    const Imagen* imagen;
    bool sale;
  };
  // A repeat changes nothing, not even the image kept for comparing, and
  // pedir_clave has no effect on JPEG.
  const Paso pasos[] = {{&a, true}, {&a, false}, {&b, true}, {&b, false}, {&a, true}, {&a, false}};
  // The comparison is with the last picture sent, not with all earlier ones: a goes out again
  // after b. Asking for a key frame before every step shows that it does not force a repeat out.
  for (const auto& p : pasos) {
    c.pedir_clave();
    auto r = c.codificar(*p.imagen);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::holds_alternative<codificado::Jpeg>(*r), p.sale);
    EXPECT_EQ(std::holds_alternative<codificado::Nada>(*r), !p.sale);
  }
}

TEST(CodificadorJpeg, LosMismosBytesConOtroTamanoSonOtraImagen) {
  CodificadorJpeg c({});
  Imagen ancha = suave(64, 16);
  // With every byte equal, 64 x 16 and 16 x 64 have identical buffers of 4096 bytes. Comparing the
  // pixels alone would take the second for a repeat.
  for (auto& b : ancha.pixeles) b = 90;
  Imagen alta = ancha;
  alta.ancho = 16;
  alta.alto = 64;
  ASSERT_TRUE(std::holds_alternative<codificado::Jpeg>(*c.codificar(ancha)));
  auto r = c.codificar(alta);
  ASSERT_TRUE(r && std::holds_alternative<codificado::Jpeg>(*r));
  EXPECT_EQ(decodificar(std::get<codificado::Jpeg>(*r).jpeg).ancho, 16);
}

TEST(CodificadorJpeg, UnErrorDejaLaUltimaImagenComoEstaba) {
  CodificadorJpeg c({});
  const Imagen a = suave(100, 100);
  ASSERT_TRUE(c.codificar(a));
  // Different content and one byte short: had the encoder kept it before checking the size, the
  // later repeat of a would be sent as new instead of giving Nada.
  Imagen corta = suave(100, 100, ORDEN_RGBA, 9);
  corta.pixeles.pop_back();
  auto r = c.codificar(corta);
  ASSERT_FALSE(r);
  EXPECT_EQ(mostrar_error_nucleo(r.error()),
            std::string("no se pudo comprimir la pantalla: ") + texto_codificar::IMAGEN_INCOHERENTE);
  auto otra_vez = c.codificar(a);
  ASSERT_TRUE(otra_vez);
  EXPECT_TRUE(std::holds_alternative<codificado::Nada>(*otra_vez));
}

// Noise compresses badly: its JPEG at full quality is near the raw size.
Imagen ruido(std::uint32_t ancho, std::uint32_t alto, std::uint32_t semilla) {
  Imagen i;
  i.ancho = ancho;
  i.alto = alto;
  i.pixeles.resize(bytes_de_imagen(ancho, alto));
  // The top byte of each state is used, as the low bits of this generator have short cycles. The
  // seed fixes the picture.
  std::uint32_t x = semilla;
  for (auto& b : i.pixeles) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  return i;
}

TEST(CodificadorJpeg, UnaImagenQueNoCabeEnElPrimerBufferLoHaceCrecer) {
  CodificadorJpeg c({1600, 3000, 100});
  Imagen i = ruido(1600, 900, 1);
  Bytes grande = codificar_jpeg(c, i);
  EXPECT_GT(grande.size(), 262144u);
  EXPECT_EQ(decodificar(grande).ancho, 1600);
  // And keeps working with the grown buffer.
  i.pixeles[0] ^= 0xff;
  // The byte flipped above makes this a new picture; an exact repeat would give Nada, which
  // codificar_jpeg reports as a failure.
  EXPECT_EQ(decodificar(codificar_jpeg(c, i)).alto, 900);
}

TEST(CodificadorJpeg, ImagenesCadaVezMayoresUnaTrasOtra) {
  // Each picture's JPEG is larger than any before it, so a buffer sized by
  // the last one is outgrown on every call; a shrink and a regrowth too.
  struct Caso {
    std::uint32_t ancho, alto;
  };
  // No side goes over the limits of 1600 x 3000, so nothing is scaled and the reference can be
  // made straight from the source.
  const Caso casos[] = {{64, 64},   {300, 200},  {500, 400},  {800, 600},  {1200, 800},
                        {1600, 900}, {320, 240}, {1600, 900}, {1600, 1000}};
  for (int calidad : {60, 100}) {
    // One encoder goes through all the sizes, so its buffer carries over from picture to picture.
    CodificadorJpeg c({1600, 3000, static_cast<std::uint8_t>(calidad)});
    std::uint32_t semilla = 7;
    for (const auto& caso : casos) {
      // The seed moves on each time, so even the sizes that come twice have new content.
      const Imagen i = ruido(caso.ancho, caso.alto, ++semilla);
      const int submuestreo = calidad < CALIDAD_444 ? TJSAMP_420 : TJSAMP_444;
      Bytes jpeg = codificar_jpeg(c, i);
      // An exact match shows a JPEG cut short by a small buffer, or bytes left from a larger one
      // after the shrink, which a check of the size alone could miss.
      EXPECT_EQ(jpeg, de_referencia(i, calidad, submuestreo)) << caso.ancho << "x" << caso.alto;
      Decodificada d = decodificar(jpeg);
      EXPECT_EQ(d.ancho, int(caso.ancho));
      EXPECT_EQ(d.alto, int(caso.alto));
    }
  }
}

TEST(ElegirCodificador, H264SoloSiElVisorLoOfrece) {
  struct Caso {
    std::uint8_t codecs;
    TipoCodec codec;
  };
  // The codecs are a bit mask. With no bit set the choice falls back to JPEG, and with both set
  // H.264 wins.
  const Caso casos[] = {{0, TipoCodec::Jpeg}, {CODEC_JPEG, TipoCodec::Jpeg}, {CODEC_H264, TipoCodec::H264},
                        {CODEC_JPEG | CODEC_H264, TipoCodec::H264}};
  for (const auto& c : casos) {
    auto elegido = elegir_codificador(c.codecs, {});
    EXPECT_EQ(elegido.codec, c.codec) << int{c.codecs};
    ASSERT_TRUE(elegido.codificador);
    // Encoding a picture checks that the encoder handed over is of the kind that elegido.codec
    // names. 64 x 64 is large enough for both.
    auto r = elegido.codificador->codificar(suave(64, 64));
    ASSERT_TRUE(r);
    EXPECT_EQ(std::holds_alternative<codificado::Jpeg>(*r), c.codec == TipoCodec::Jpeg);
  }
}

}  // namespace
