// Redoing only the rows that changed: the kept picture each encoder gets
// (scaled for JPEG, scaled and in I420 for H.264) must be byte for byte the
// one a whole preparation makes, for changes of every extent and for size
// changes, from made-up images and from captures of a real X server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "apoyo/pintor_x.hpp"
#include "apoyo/xvfb.hpp"
#include "captura/monitor.hpp"
#include "codificar/h264.hpp"
#include "codificar/jpeg.hpp"
#include "codificar/preparar.hpp"

using namespace nucleo;

namespace {

Imagen imagen(std::uint32_t ancho, std::uint32_t alto, std::uint32_t semilla) {
  Imagen i;
  i.ancho = ancho;
  i.alto = alto;
  i.pixeles = prueba::patron_rgba(ancho, alto, semilla);
  return i;
}

// A rectangle of one colour, clipped to the image.
void pintar(Imagen& i, std::uint32_t x, std::uint32_t y, std::uint32_t ancho, std::uint32_t alto,
            std::uint8_t tono) {
  for (std::uint32_t f = y; f < std::min(y + alto, i.alto); ++f) {
    for (std::uint32_t c = x; c < std::min(x + ancho, i.ancho); ++c) {
      std::uint8_t* p = &i.pixeles[(std::size_t{f} * i.ancho + c) * 4];
      p[0] = tono, p[1] = static_cast<std::uint8_t>(255 - tono), p[2] = static_cast<std::uint8_t>(tono ^ 0x5a);
    }
  }
}

// The bytes the encoder is given: the scaled picture, then the I420 planes.
Bytes entrada(PreparadorImagen& p, bool yuv) {
  const VistaImagen& v = p.vista();
  Bytes b(v.pixeles, v.pixeles + bytes_de_imagen(v.ancho, v.alto));
  if (yuv) b.insert(b.end(), p.y(), p.y() + std::uint64_t{v.ancho} * v.alto * 3 / 2);
  return b;
}

// The first byte where the two differ, for the failure message.
std::string donde(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return "tamaños " + std::to_string(a.size()) + " y " + std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return "byte " + std::to_string(i);
  }
  return "iguales";
}

struct Codec {
  const char* nombre;
  bool pares, yuv;
};
constexpr Codec CODECS[] = {{"JPEG", false, false}, {"H.264", true, true}};

// Prepares `nueva` by its changed rows against `anterior` and checks the
// result against a whole preparation of it.
void comprobar_paso(PreparadorImagen& banda, const Codec& codec, const std::optional<Imagen>& anterior,
                    const Imagen& nueva, const std::string& que) {
  ASSERT_TRUE(banda.preparar(nueva, filas_cambiadas(anterior, nueva))) << que;
  banda.confirmar();
  PreparadorImagen entera(1600, codec.pares, codec.yuv);
  ASSERT_TRUE(entera.preparar(nueva, {0, nueva.alto})) << que;
  const Bytes a = entrada(banda, codec.yuv), b = entrada(entera, codec.yuv);
  EXPECT_TRUE(a == b) << que << ": " << donde(a, b);
}

TEST(FilasCambiadas, DelPrimeroAlUltimoQueCambio) {
  const Imagen base = imagen(64, 40, 1);
  struct Caso {
    const char* que;
    std::uint32_t x, y, ancho, alto;
    Franja franja;
  };
  const Caso casos[] = {
      {"un píxel arriba a la izquierda", 0, 0, 1, 1, {0, 1}},
      {"un píxel abajo a la derecha", 63, 39, 1, 1, {39, 40}},
      {"una ventana", 10, 12, 20, 7, {12, 19}},
      {"toda la pantalla", 0, 0, 64, 40, {0, 40}},
  };
  for (const auto& c : casos) {
    Imagen otra = base;
    pintar(otra, c.x, c.y, c.ancho, c.alto, 7);
    EXPECT_EQ(filas_cambiadas(base, otra), c.franja) << c.que;
  }
  EXPECT_TRUE(filas_cambiadas(base, base).vacia());
  EXPECT_EQ(filas_cambiadas(std::nullopt, base), (Franja{0, 40}));
  // The same bytes at another size or in another order are another picture.
  Imagen girada = base;
  std::swap(girada.ancho, girada.alto);
  EXPECT_EQ(filas_cambiadas(base, girada), (Franja{0, 64}));
  Imagen bgra = base;
  bgra.orden = ORDEN_BGRA;
  EXPECT_EQ(filas_cambiadas(base, bgra), (Franja{0, 40}));
}

// Each screen size takes another way through the scaler: resampled (by the
// bilinear filter, by its box start, halved), cropped by one row and
// column, or used as it is.
TEST(PreparadorImagen, LaFranjaDaLoMismoQueLaImagenEntera) {
  struct Tamano {
    std::uint32_t ancho, alto;
  };
  const Tamano tamanos[] = {{1920, 1080}, {3840, 2160}, {3200, 1800}, {2560, 1440}, {3440, 1440}, {1680, 1050},
                            {1921, 1203}, {1601, 900},  {1365, 767},  {1366, 768},  {300, 200}};
  for (const Codec& codec : CODECS) {
    for (const Tamano& t : tamanos) {
      const std::string tam = std::string(codec.nombre) + " " + std::to_string(t.ancho) + "x" +
                              std::to_string(t.alto) + ": ";
      PreparadorImagen banda(1600, codec.pares, codec.yuv);
      std::optional<Imagen> antes;
      Imagen ahora = imagen(t.ancho, t.alto, 1);
      auto paso = [&](const std::string& que) {
        comprobar_paso(banda, codec, antes, ahora, tam + que);
        antes = ahora;
      };
      paso("la primera");
      pintar(ahora, 0, 0, 1, 1, 3);
      paso("un píxel arriba");
      pintar(ahora, t.ancho - 1, t.alto - 1, 1, 1, 9);
      paso("un píxel abajo");
      pintar(ahora, t.ancho / 2, t.alto / 3, 1, 1, 200);
      paso("un píxel en medio");
      pintar(ahora, t.ancho / 5, t.alto / 4, t.ancho / 4, t.alto / 3, 60);
      paso("una franja");
      pintar(ahora, t.ancho / 5 + 12, t.alto / 4 + 5, t.ancho / 4, t.alto / 3, 61);
      paso("la ventana movida");
      paso("nada cambió");
      ahora = imagen(t.ancho, t.alto, 2);
      paso("toda la pantalla");
      ahora = imagen(t.ancho + 2, t.alto - 2, 3);
      paso("otro tamaño");
      pintar(ahora, 5, t.alto / 2, 40, 3, 90);
      paso("un cambio en el tamaño nuevo");
    }
  }
}

// A picture that was prepared but never sent is not what the next image is
// compared with: the rows it changed must be redone too.
TEST(PreparadorImagen, LoQueNoSeConfirmoSeRehaceEntero) {
  for (const Codec& codec : CODECS) {
    PreparadorImagen banda(1600, codec.pares, codec.yuv);
    const Imagen a = imagen(1920, 1080, 1);
    ASSERT_TRUE(banda.preparar(a, {0, a.alto}));
    banda.confirmar();
    Imagen b = a;
    pintar(b, 0, 0, 1920, 20, 40);
    ASSERT_TRUE(banda.preparar(b, filas_cambiadas(a, b)));  // dropped: no confirmar
    Imagen c = a;
    pintar(c, 100, 700, 50, 2, 41);
    comprobar_paso(banda, codec, a, c, codec.nombre);
  }
}

// Every JPEG picture stands alone, so a whole-picture encoder must give the
// very same files.
TEST(CodificadorJpeg, PorFranjasLosMismosArchivosQueEnteras) {
  CodificadorJpeg banda({}), entera({});
  entera.siempre_entera(true);
  Imagen ahora = imagen(1920, 1080, 1);
  for (int i = 0; i < 6; ++i) {
    if (i > 0) pintar(ahora, 100 + 37 * i, 200 + 23 * i, 400, 300, static_cast<std::uint8_t>(30 * i));
    auto a = banda.codificar(ahora), b = entera.codificar(ahora);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(std::holds_alternative<codificado::Jpeg>(*a)) << i;
    EXPECT_TRUE(std::get<codificado::Jpeg>(*a).jpeg == std::get<codificado::Jpeg>(*b).jpeg) << "cuadro " << i;
  }
}

TEST(Codificadores, UnaPantallaQuietaTrasUnCambioNoManda) {
  for (TipoCodec tipo : {TipoCodec::Jpeg, TipoCodec::H264}) {
    auto c = crear_codificador(tipo, {});
    ASSERT_TRUE(c);
    Imagen ahora = imagen(1920, 1080, 1);
    ASSERT_FALSE(std::holds_alternative<codificado::Nada>(*(*c)->codificar(ahora)));
    pintar(ahora, 300, 400, 400, 300, 77);
    ASSERT_FALSE(std::holds_alternative<codificado::Nada>(*(*c)->codificar(ahora)));
    auto quieta = (*c)->codificar(ahora);
    ASSERT_TRUE(quieta);
    EXPECT_TRUE(std::holds_alternative<codificado::Nada>(*quieta)) << static_cast<int>(tipo);
  }
}

// Captures of a real X server are the buffers the capture package lends;
// the one compared with is kept while the next is captured, as the
// encoders do.
TEST(PreparadorImagenX11, CapturasConCambiosPintados) {
  auto xvfb = prueba::Xvfb::iniciar("1920x1080x24");
  ASSERT_TRUE(xvfb) << "Xvfb no arrancó";
  prueba::PintorX pintor(xvfb->nombre());
  ASSERT_TRUE(pintor.conectado());
  pintor.pintar(0, 0, 1920, 1080, prueba::patron_rgba(1920, 1080, 1));
  auto paquete = abrir_paquete_x11(xvfb->nombre());
  ASSERT_TRUE(paquete) << depurar_error_nucleo(paquete.error());
  auto capturador = elegir_pantalla(std::move(*paquete));
  ASSERT_TRUE(capturador);

  for (const Codec& codec : CODECS) {
    PreparadorImagen banda(1600, codec.pares, codec.yuv);
    std::optional<Imagen> antes;
    auto paso = [&](const std::string& que) {
      auto captura = (*capturador)->capturar_pantalla(std::chrono::milliseconds(0));
      ASSERT_TRUE(captura && *captura);
      comprobar_paso(banda, codec, antes, **captura, std::string(codec.nombre) + " " + que);
      antes = std::move(**captura);
    };
    paso("la primera");
    pintor.rellenar(1919, 1079, 1, 1, 1, 2, 3);
    paso("un píxel");
    pintor.rellenar(500, 300, 400, 300, 250, 250, 240);
    paso("una ventana");
    pintor.pintar(0, 0, 1920, 1080, prueba::patron_rgba(1920, 1080, codec.yuv ? 5 : 6));
    paso("toda la pantalla");
    auto quieta = (*capturador)->capturar_pantalla(std::chrono::milliseconds(0));
    ASSERT_TRUE(quieta && *quieta);
    EXPECT_TRUE(filas_cambiadas(antes, **quieta).vacia());
  }
}

}  // namespace
