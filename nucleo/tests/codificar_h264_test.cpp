// The H.264 encoder, every access unit decoded with OpenH264's decoder:
// sizes, IDR versus P, NAL sizes, key frames on request and on a new size,
// and the colours the stream says it carries.
#include <gtest/gtest.h>
#include <wels/codec_api.h>

#include <array>
#include <cmath>

#include "codificar/codificador.hpp"
#include "codificar/h264.hpp"
#include "codificar/textos.hpp"
#include "codificar/yuv.hpp"

using namespace nucleo;

namespace {

// These are the values nals() gets from the low five bits of a NAL's first byte: 1 is a slice of a
// non-IDR picture, 5 a slice of an IDR, and 7 and 8 are the parameter sets a decoder needs before
// either.
constexpr int NAL_P = 1, NAL_IDR = 5, NAL_SPS = 7, NAL_PPS = 8;

// Red ramps with x, green with y and blue is flat, so the picture compresses well and a swapped
// channel shows. A different desfase moves the red ramp and the blue level, which makes a changed
// picture of the same size: with 640 wide and desfase 8 the first pixel has red 8 * 255 / 648 = 3
// and blue 136. Keep desfase at 127 or less or blue wraps.
Imagen suave(std::uint32_t ancho, std::uint32_t alto, int desfase = 0) {
  Imagen i;
  i.ancho = ancho;
  i.alto = alto;
  i.pixeles.resize(bytes_de_imagen(ancho, alto));
  for (std::uint32_t y = 0; y < alto; ++y) {
    for (std::uint32_t x = 0; x < ancho; ++x) {
      std::uint8_t* p = &i.pixeles[(std::size_t{y} * ancho + x) * 4];
      p[0] = static_cast<std::uint8_t>((x + desfase) * 255 / (ancho + desfase));
      p[1] = static_cast<std::uint8_t>(y * 255 / alto);
      p[2] = static_cast<std::uint8_t>(128 + desfase);
      p[3] = 0xff;
    }
  }
  return i;
}

// A linear congruential generator whose 32-bit state wraps by design. The top byte is taken
// because the low bits of such a generator repeat in short cycles. The same semilla gives the same
// picture, so a failure can be reproduced.
Imagen ruido(std::uint32_t ancho, std::uint32_t alto, std::uint32_t semilla) {
  Imagen i;
  i.ancho = ancho;
  i.alto = alto;
  i.pixeles.resize(bytes_de_imagen(ancho, alto));
  for (auto& b : i.pixeles) b = static_cast<std::uint8_t>((semilla = semilla * 1103515245u + 12345u) >> 24);
  return i;
}

// The size counts the NAL's header byte but not its start code, which is what the size limit test
// compares.
struct Nal {
  int tipo;
  std::size_t bytes;
};

// Splits an Annex B stream at its start codes.
std::vector<Nal> nals(const Bytes& d) {
  // Holds the index just after each 00 00 01, that is, of the NAL's header byte.
  std::vector<std::size_t> inicios;
  for (std::size_t i = 0; i + 3 <= d.size(); ++i) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      inicios.push_back(i + 3);
      // Together with the loop's own ++i this jumps over the three bytes of the start code.
      i += 2;
    }
  }
  std::vector<Nal> r;
  for (std::size_t k = 0; k < inicios.size(); ++k) {
    // A NAL ends where the next start code begins, or at the end of the data. For 00 00 00 01 67
    // AA 00 00 00 01 65 the headers are at 4 and 10, so the first fin is 7; the loop below drops
    // one zero and leaves 6, a NAL of type 7 with 2 bytes.
    std::size_t fin = k + 1 < inicios.size() ? inicios[k + 1] - 3 : d.size();
    while (fin > inicios[k] && d[fin - 1] == 0) --fin;  // the 4-byte start code's extra zero
    r.push_back({d[inicios[k]] & 0x1f, fin - inicios[k]});
  }
  return r;
}

bool tiene(const std::vector<Nal>& v, int tipo) {
  for (const auto& n : v) {
    if (n.tipo == tipo) return true;
  }
  return false;
}

// Wraps one OpenH264 decoder whose reference pictures last from call to call. A P unit decodes
// only after the units it builds on, so a test feeds one instance its stream in order and uses
// another instance for another stream.
class Decodificador {
 public:
  Decodificador() {
    WelsCreateDecoder(&d_);
    SDecodingParam p{};
    p.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    d_->Initialize(&p);
  }
  ~Decodificador() {
    // The decoder has to be uninitialized before it is destroyed.
    d_->Uninitialize();
    WelsDestroyDecoder(d_);
  }
  struct Cuadro {
    bool listo = false;
    int ancho = 0, alto = 0;
    std::vector<std::uint8_t> y, u, v;  // without the strides
  };
  // Decodes one whole access unit and copies its picture out. A decoding error fails the test but
  // does not stop it; a unit that yields no picture comes back with listo false and empty planes,
  // so callers check listo before they index.
  Cuadro decodificar(const Bytes& unidad) {
    unsigned char* planos[3] = {};
    SBufferInfo info{};
    // The NoDelay call gives the picture for this unit at once instead of on a later call. The
    // pointers it leaves in planos refer to the decoder's own memory, hence the copies below.
    DECODING_STATE e = d_->DecodeFrameNoDelay(unidad.data(), int(unidad.size()), planos, &info);
    Cuadro c;
    EXPECT_EQ(e, dsErrorFree);
    if (info.iBufferStatus != 1) return c;
    c.listo = true;
    c.ancho = info.UsrData.sSystemBuffer.iWidth;
    c.alto = info.UsrData.sSystemBuffer.iHeight;
    // Rows are copied one by one because the stride can be larger than the width; joined without
    // the padding, the planes can be compared directly with those of rgba_a_i420.
    for (int f = 0; f < c.alto; ++f) {
      c.y.insert(c.y.end(), planos[0] + f * info.UsrData.sSystemBuffer.iStride[0],
                 planos[0] + f * info.UsrData.sSystemBuffer.iStride[0] + c.ancho);
    }
    for (int f = 0; f < c.alto / 2; ++f) {
      for (int k : {1, 2}) {
        auto& destino = k == 1 ? c.u : c.v;
        // Both chroma planes share iStride[1]; iStride has one entry for luma and one for chroma.
        // In 4:2:0 they have half the width and half the rows.
        destino.insert(destino.end(), planos[k] + f * info.UsrData.sSystemBuffer.iStride[1],
                       planos[k] + f * info.UsrData.sSystemBuffer.iStride[1] + c.ancho / 2);
      }
    }
    return c;
  }

 private:
  ISVCDecoder* d_ = nullptr;
};

std::unique_ptr<Codificador> h264(ParametrosCodificador p = {}) {
  auto c = crear_codificador(TipoCodec::H264, p);
  EXPECT_TRUE(c);
  return c ? std::move(*c) : nullptr;
}

// For steps that must produce a unit: an error or a Nada is recorded as a failure and gives back
// an empty unit. Tests that expect either of those call codificar directly.
codificado::H264 unidad(Codificador& c, Imagen i) {
  auto r = c.codificar(std::move(i));
  EXPECT_TRUE(r) << (r ? "" : mostrar_error_nucleo(r.error()));
  if (!r || !std::holds_alternative<codificado::H264>(*r)) {
    ADD_FAILURE() << "no salió una unidad H.264";
    return {};
  }
  return std::get<codificado::H264>(*r);
}

// Mean absolute difference per sample. Planes of different size, or empty ones, give 1e9 so that a
// missing picture fails the EXPECT_LT checks instead of scoring a perfect 0.
double diferencia_media(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += std::abs(int{a[i]} - int{b[i]});
  return s / double(a.size());
}

// The colour description of the first SPS of a unit, read field by field
// (Baseline profile: no chroma format or scaling lists).
struct Senal {
  // The defaults are what holds when the stream says nothing, and rango_completo starts as true so
  // that the test's expected false has to come from the stream.
  bool presente = false, rango_completo = true;
  int primarios = 2, transferencia = 2, matriz = 2;  // 2: unspecified
};

// Finds the first SPS, strips its escape bytes and walks its bit fields in order up to the colour
// description. The fields have no fixed offsets, so even those of no interest must be read with
// their exact length; one skipped read shifts everything after it.
Senal senal_de(const Bytes& d) {
  std::vector<std::uint8_t> rbsp;
  for (std::size_t i = 0; i + 4 < d.size(); ++i) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] & 0x1f) == NAL_SPS) {
      for (std::size_t k = i + 4; k < d.size() && !(k + 2 < d.size() && d[k] == 0 && d[k + 1] == 0 && d[k + 2] <= 1);
           ++k) {
        // The encoder puts a 3 after two zeros so that the payload never looks like a start code:
        // 00 00 03 01 stands for 00 00 01. The bound on k keeps both look-backs inside the
        // payload, after the header byte.
        if (k >= i + 6 && d[k] == 3 && d[k - 1] == 0 && d[k - 2] == 0) continue;  // emulation prevention
        rbsp.push_back(d[k]);
      }
      break;
    }
  }
  std::size_t bit = 0;
  // Reads n bits, most significant first, and moves the shared position. Past the end it gives
  // zeros instead of reading outside the buffer.
  auto u = [&](int n) {
    int v = 0;
    for (int k = 0; k < n; ++k, ++bit) v = (v << 1) | (bit / 8 < rbsp.size() ? (rbsp[bit / 8] >> (7 - bit % 8)) & 1 : 0);
    return v;
  };
  // Exp-Golomb: count the zeros before the first 1, then read that many bits more. For 00101 there
  // are two zeros and the last two bits are 1, so the value is 3 + 1 = 4.
  auto ue = [&] {
    int ceros = 0;
    while (u(1) == 0 && ceros < 32) ++ceros;
    return (1 << ceros) - 1 + u(ceros);
  };
  Senal s;
  // No SPS was found, or one too short to hold the fields below, so presente stays false.
  if (rbsp.size() < 4) return s;
  const int perfil = u(8);
  EXPECT_EQ(perfil, 66) << "otro perfil que Baseline: esta lectura no vale";
  // Constraint flags and level, then the SPS id.
  u(16), ue();
  ue();
  // The picture order count type decides which fields follow. Type 1 has signed values, which ue()
  // can skip because signed and unsigned codes have the same length.
  if (int poc = ue(); poc == 0) ue();
  else if (poc == 1) {
    u(1), ue(), ue();
    for (int n = ue(); n > 0; --n) ue();
  }
  // Reference frames, the gaps flag, then width and height in macroblocks.
  ue(), u(1), ue(), ue();
  if (!u(1)) u(1);
  u(1);
  // Four cropping offsets, present when the picture does not fill its macroblocks, as with 900
  // rows.
  if (u(1)) ue(), ue(), ue(), ue();
  if (!u(1)) return s;  // no VUI
  // Aspect ratio: 255 means that an explicit width and height of 16 bits each follow.
  if (u(1) && u(8) == 255) u(32);
  if (u(1)) u(1);
  if (!u(1)) return s;
  s.presente = true;
  u(3);
  s.rango_completo = u(1);
  // The range can be given without the three colour codes, which then keep their value of 2.
  if (u(1)) s.primarios = u(8), s.transferencia = u(8), s.matriz = u(8);
  return s;
}

// Decoders left without a colour description guess from the size (HD as
// BT.709), so the stream says what the conversion makes, and a colour patch
// decoded with the matrix it names comes back as it went in.
TEST(CodificadorH264, LosColoresSonLosQueDiceLaSecuencia) {
  const std::array<std::array<int, 3>, 6> colores = {
      {{30, 200, 30}, {200, 30, 30}, {30, 30, 200}, {220, 220, 40}, {128, 128, 128}, {250, 250, 250}}};
  constexpr std::uint32_t ANCHO = 1600, ALTO = 900, LADO = 160;
  Imagen im;
  im.ancho = ANCHO, im.alto = ALTO;
  im.pixeles.resize(bytes_de_imagen(ANCHO, ALTO));
  for (std::uint32_t y = 0; y < ALTO; ++y)
    for (std::uint32_t x = 0; x < ANCHO; ++x) {
      // Stripes 160 pixels wide; the minimum lets the last colour fill everything from x = 800 to
      // the right edge.
      const auto& c = colores[std::min<std::size_t>(x / LADO, colores.size() - 1)];
      std::uint8_t* p = &im.pixeles[(std::size_t{y} * ANCHO + x) * 4];
      p[0] = std::uint8_t(c[0]), p[1] = std::uint8_t(c[1]), p[2] = std::uint8_t(c[2]), p[3] = 0xff;
    }
  auto c = h264();
  auto u = unidad(*c, im);
  Senal s = senal_de(u.datos);
  ASSERT_TRUE(s.presente);
  EXPECT_FALSE(s.rango_completo);
  EXPECT_EQ(s.matriz, 6);  // BT.601
  EXPECT_EQ(s.primarios, 1);  // sRGB's own
  EXPECT_EQ(s.transferencia, 13);  // sRGB

  Decodificador d;
  auto cuadro = d.decodificar(u.datos);
  ASSERT_TRUE(cuadro.listo);
  for (std::size_t i = 0; i < colores.size(); ++i) {
    // The centre of each stripe, far from the edges where subsampled chroma mixes neighbours: for
    // i = 2, x is 400 and y is 450.
    const std::size_t x = i * LADO + LADO / 2, y = ALTO / 2;
    // The inverse of limited-range BT.601. Grey 128 is stored as Y 126 with neutral chroma, and
    // 1.164 * (126 - 16) gives 128.04. The tolerance of 4 leaves room for this rounding and for
    // the compression loss.
    const double yy = 1.164 * (cuadro.y[y * ANCHO + x] - 16);
    const double cb = cuadro.u[y / 2 * (ANCHO / 2) + x / 2] - 128, cr = cuadro.v[y / 2 * (ANCHO / 2) + x / 2] - 128;
    const double rgb[3] = {yy + 1.596 * cr, yy - 0.392 * cb - 0.813 * cr, yy + 2.017 * cb};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], colores[i][k], 4.0) << "color " << i << " canal " << k;
  }
}

TEST(CodificadorH264, LaPrimeraEsIdrYLasDemasP) {
  auto c = h264();
  Decodificador d;
  auto primera = unidad(*c, suave(640, 360, 0));
  EXPECT_TRUE(primera.clave);
  auto tipos = nals(primera.datos);
  EXPECT_TRUE(tiene(tipos, NAL_SPS));
  EXPECT_TRUE(tiene(tipos, NAL_PPS));
  EXPECT_TRUE(tiene(tipos, NAL_IDR));
  auto cuadro = d.decodificar(primera.datos);
  ASSERT_TRUE(cuadro.listo);
  EXPECT_EQ(cuadro.ancho, 640);
  EXPECT_EQ(cuadro.alto, 360);

  // The decoded planes are close to the converted source: Y, U and V went
  // where the encoder read them.
  Imagen fuente = suave(640, 360, 0);
  std::vector<std::uint8_t> y(640 * 360), u(320 * 180), v(320 * 180);
  rgba_a_i420(fuente.pixeles.data(), 640, 360, true, y.data(), u.data(), v.data());
  EXPECT_LT(diferencia_media(cuadro.y, y), 3.0);
  EXPECT_LT(diferencia_media(cuadro.u, u), 3.0);
  EXPECT_LT(diferencia_media(cuadro.v, v), 3.0);

  // Each picture differs from the one before, so none is dropped as unchanged, and the decoder
  // that took the IDR takes them in order because each P depends on earlier pictures.
  for (int n = 1; n <= 3; ++n) {
    auto siguiente = unidad(*c, suave(640, 360, n * 8));
    EXPECT_FALSE(siguiente.clave) << n;
    auto t = nals(siguiente.datos);
    EXPECT_TRUE(tiene(t, NAL_P)) << n;
    EXPECT_FALSE(tiene(t, NAL_IDR)) << n;
    EXPECT_TRUE(d.decodificar(siguiente.datos).listo) << n;
  }
}

TEST(CodificadorH264, PedirClaveDaUnIdrAunqueLaPantallaNoCambie) {
  auto c = h264();
  Decodificador d;
  const Imagen a = suave(320, 240, 0), b = suave(320, 240, 20);
  EXPECT_TRUE(unidad(*c, a).clave);
  EXPECT_FALSE(unidad(*c, b).clave);
  // Without a request an unchanged screen sends nothing.
  auto nada = c->codificar(b);
  ASSERT_TRUE(nada);
  EXPECT_TRUE(std::holds_alternative<codificado::Nada>(*nada));

  c->pedir_clave();
  // Here the request meets a changed picture. The P expected after it shows that one request gives
  // one key frame, not a run of them.
  auto clave = unidad(*c, a);
  EXPECT_TRUE(clave.clave);
  EXPECT_TRUE(tiene(nals(clave.datos), NAL_IDR));
  EXPECT_FALSE(unidad(*c, b).clave);

  // The viewer lost its picture while nothing moves: it still gets one.
  c->pedir_clave();
  // This is the same picture as the last one sent, so the request has to win over the comparison
  // that gave Nada earlier. The next call, with no request pending, gives Nada again.
  auto quieta = unidad(*c, b);
  EXPECT_TRUE(quieta.clave);
  EXPECT_TRUE(tiene(nals(quieta.datos), NAL_IDR));
  auto despues = c->codificar(b);
  ASSERT_TRUE(despues);
  EXPECT_TRUE(std::holds_alternative<codificado::Nada>(*despues));
}

TEST(CodificadorH264, UnCambioDeTamanoReconfiguraConUnIdr) {
  auto c = h264();
  Decodificador d;
  auto a = unidad(*c, suave(1920, 1080, 0));
  EXPECT_TRUE(a.clave);
  auto ca = d.decodificar(a.datos);
  // The width is capped at 1600 and the height follows: 1080 * 1600 / 1920 = 900.
  EXPECT_EQ(ca.ancho, 1600);
  EXPECT_EQ(ca.alto, 900);
  // A P at the old size first, so that the key frame below can be put down to the change of size.
  EXPECT_FALSE(unidad(*c, suave(1920, 1080, 5)).clave);

  auto b = unidad(*c, suave(1280, 720, 0));
  EXPECT_TRUE(b.clave);
  EXPECT_TRUE(tiene(nals(b.datos), NAL_IDR));
  // The same decoder goes on across the change, so the new unit has to bring parameter sets for
  // its own size.
  auto cb = d.decodificar(b.datos);
  ASSERT_TRUE(cb.listo);
  EXPECT_EQ(cb.ancho, 1280);
  EXPECT_EQ(cb.alto, 720);
  auto p = unidad(*c, suave(1280, 720, 9));
  EXPECT_FALSE(p.clave);
  EXPECT_TRUE(d.decodificar(p.datos).listo);
}

TEST(CodificadorH264, LaTablaDeTamanosConLadosPares) {
  struct Caso {
    std::uint32_t ancho, alto;
    int sale_ancho, sale_alto;  // 0: smaller than the encoder takes
  };
  // Sides go down to even numbers because 4:2:0 chroma halves them. 1601 x 900 scales to 1600 x
  // 899 and ends at 898; 1365 x 767 needs no scaling but still loses a column and a row.
  const Caso casos[] = {{2560, 1440, 1600, 900}, {1366, 768, 1366, 768}, {1365, 767, 1364, 766},
                        {1601, 900, 1600, 898},  {3000, 60, 1600, 32},   {3000, 1, 0, 0},
                        {1, 1, 0, 0},            {3000, 16, 0, 0}};
  for (const auto& c : casos) {
    // A fresh encoder for each case, so no result depends on the size before it.
    auto cod = h264();
    if (c.sale_ancho == 0) {
      // 1600 x 2, 2 x 2 and 1600 x 8 after scaling: below one macroblock.
      auto r = cod->codificar(suave(c.ancho, c.alto));
      ASSERT_FALSE(r) << c.ancho << "x" << c.alto;
      EXPECT_EQ(r.error(), ErrorNucleo::codificacion(texto_codificar::H264_PEQUENA));
      continue;
    }
    Decodificador d;
    auto u = unidad(*cod, suave(c.ancho, c.alto));
    auto cuadro = d.decodificar(u.datos);
    ASSERT_TRUE(cuadro.listo) << c.ancho << "x" << c.alto;
    EXPECT_EQ(cuadro.ancho, c.sale_ancho) << c.ancho << "x" << c.alto;
    EXPECT_EQ(cuadro.alto, c.sale_alto) << c.ancho << "x" << c.alto;
  }
}

TEST(CodificadorH264, NingunaNalPasaDelLimite) {
  // Noise at full width makes the largest pictures this encoder can send.
  auto c = h264({1600, 3000, 60});
  Decodificador d;
  // A new seed for each picture leaves nothing to predict from the previous one, so the pictures
  // after the first stay large too.
  for (std::uint32_t n = 1; n <= 3; ++n) {
    auto u = unidad(*c, ruido(1600, 900, n));
    auto lista = nals(u.datos);
    // Without several NALs the limit below would say little about how large pictures are split.
    EXPECT_GT(lista.size(), 2u);
    for (const auto& nal : lista) EXPECT_LE(nal.bytes, H264_MAX_NAL) << "tipo " << nal.tipo;
    EXPECT_TRUE(d.decodificar(u.datos).listo);
  }
}

TEST(CodificadorH264, LimitesDeTamanoYBuffersQueNoCuadran) {
  auto c = h264();
  Imagen alta;
  alta.ancho = 1000;
  alta.alto = 3900;  // portrait, taller than 3840
  alta.pixeles.assign(bytes_de_imagen(1000, 3900), 60);
  auto r = c->codificar(std::move(alta));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorNucleo::codificacion(texto_codificar::H264_TAMANO));

  // An encoder that refused a size still works at a good one.
  EXPECT_TRUE(unidad(*c, suave(640, 480)).clave);

  // The size still says 640 x 480 but half of the pixels are gone; the encoder must report it
  // rather than read past the buffer.
  Imagen corta = suave(640, 480, 3);
  corta.pixeles.resize(corta.pixeles.size() / 2);
  auto e = c->codificar(std::move(corta));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().tipo, TipoError::Codificacion);
}

TEST(CodificadorH264, LaOrdenBgraDaLosMismosColores) {
  Imagen rgba = suave(320, 240), bgra = rgba;
  bgra.orden = ORDEN_BGRA;
  // Swapping bytes 0 and 2 and changing orden describes the same colours in the other layout. The
  // planes must then match exactly, with no tolerance, and each stream has its own encoder and
  // decoder so that neither sees the other's history.
  for (std::size_t p = 0; p < bgra.pixeles.size(); p += 4) std::swap(bgra.pixeles[p], bgra.pixeles[p + 2]);
  auto c1 = h264(), c2 = h264();
  Decodificador d1, d2;
  auto a = d1.decodificar(unidad(*c1, rgba).datos), b = d2.decodificar(unidad(*c2, bgra).datos);
  ASSERT_TRUE(a.listo && b.listo);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.u, b.u);
  EXPECT_EQ(a.v, b.v);
}

}  // namespace
