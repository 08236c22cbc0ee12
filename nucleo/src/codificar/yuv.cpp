#include "codificar/yuv.hpp"

#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace nucleo {

namespace {

// Every intermediate fits 16 bits (66 + 129 + 25 = 220 and 38 + 74 = 112 =
// 94 + 18, times 255), so the sums are written in 16-bit lanes; the vector
// path below gives exactly these bytes and leaves row ends to these loops.
template <int R, int B>
void fila_y(const std::uint8_t* __restrict f, std::size_t desde, std::size_t hasta, std::uint8_t* __restrict yf) {
  for (std::size_t i = desde; i < hasta; ++i) {
    std::uint16_t s = static_cast<std::uint16_t>(66 * f[4 * i + R] + 129 * f[4 * i + 1] + 25 * f[4 * i + B]);
    yf[i] = static_cast<std::uint8_t>((s >> 8) + 16);
  }
}

template <int R, int B>
void fila_uv(const std::uint8_t* __restrict f0, const std::uint8_t* __restrict f1, std::size_t desde,
             std::size_t hasta, std::uint8_t* __restrict uf, std::uint8_t* __restrict vf) {
  for (std::size_t i = desde; i < hasta; ++i) {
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

template <int R, int B>
void por_pixel(const std::uint8_t* p, std::uint32_t ancho, std::uint32_t alto, std::uint8_t* y, std::uint8_t* u,
             std::uint8_t* v) {
  const std::size_t w = ancho, mitad = ancho / 2;
  for (std::size_t fila = 0; fila < alto; ++fila) fila_y<R, B>(p + fila * w * 4, 0, w, y + fila * w);
  for (std::size_t fila = 0; fila < alto / 2; ++fila) {
    const std::uint8_t* f0 = p + 2 * fila * w * 4;
    fila_uv<R, B>(f0, f0 + w * 4, 0, mitad, u + fila * mitad, v + fila * mitad);
  }
}

#if defined(__x86_64__)

// 16 pixels of two rows at a time, both rows' Y and their 8 U and V, from
// one read of the pixels. Each pixel is split into its even bytes (channels
// 0 and 2) and odd bytes (1 and 3) as 16-bit lanes; one multiply-add per
// half then gives a pixel's whole weighted sum in a 32-bit lane. Alpha is
// weighed by 0.
struct Pesos {
  __m128i y_par, y_impar, u_par, u_impar, v_par, v_impar;
};

template <int R>
Pesos pesos() {
  // Channel 0 is R when R == 0, else B; channel 2 the other one.
  auto par = [](int de_r, int de_b) { return R == 0 ? _mm_set1_epi32((de_b << 16) | (de_r & 0xffff))
                                                    : _mm_set1_epi32((de_r << 16) | (de_b & 0xffff)); };
  return {par(66, 25), _mm_set1_epi32(129), par(-38, 112), _mm_set1_epi32(-74 & 0xffff),
          par(112, -18), _mm_set1_epi32(-94 & 0xffff)};
}

inline __m128i pares(__m128i p) { return _mm_and_si128(p, _mm_set1_epi32(0x00ff00ff)); }
inline __m128i impares(__m128i p) { return _mm_srli_epi16(p, 8); }

// Y of 4 pixels in 32-bit lanes.
inline __m128i y4(__m128i p, const Pesos& k) {
  __m128i s = _mm_add_epi32(_mm_madd_epi16(pares(p), k.y_par), _mm_madd_epi16(impares(p), k.y_impar));
  return _mm_add_epi32(_mm_srli_epi32(s, 8), _mm_set1_epi32(16));
}

inline void y16(const std::uint8_t* f, std::uint8_t* yf, const Pesos& k) {
  const __m128i* q = reinterpret_cast<const __m128i*>(f);
  __m128i a = _mm_packs_epi32(y4(_mm_loadu_si128(q), k), y4(_mm_loadu_si128(q + 1), k));
  __m128i b = _mm_packs_epi32(y4(_mm_loadu_si128(q + 2), k), y4(_mm_loadu_si128(q + 3), k));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(yf), _mm_packus_epi16(a, b));
}

// The 2 x 2 averages of 4 pixels of each row (2 blocks), in lanes 0 and 2
// of the even and odd halves; lanes 1 and 3 hold nothing of use.
struct Medias {
  __m128i par, impar;
};

inline Medias medias(__m128i p0, __m128i p1) {
  __m128i par = _mm_add_epi16(pares(p0), pares(p1));
  __m128i impar = _mm_add_epi16(impares(p0), impares(p1));
  par = _mm_add_epi16(par, _mm_srli_epi64(par, 32));
  impar = _mm_add_epi16(impar, _mm_srli_epi64(impar, 32));
  const __m128i dos = _mm_set1_epi16(2);
  return {_mm_srli_epi16(_mm_add_epi16(par, dos), 2), _mm_srli_epi16(_mm_add_epi16(impar, dos), 2)};
}

// U or V of 2 blocks in lanes 0 and 1.
inline __m128i croma2(const Medias& m, __m128i k_par, __m128i k_impar) {
  __m128i s = _mm_add_epi32(_mm_madd_epi16(m.par, k_par), _mm_madd_epi16(m.impar, k_impar));
  s = _mm_add_epi32(_mm_srai_epi32(s, 8), _mm_set1_epi32(128));
  return _mm_shuffle_epi32(s, _MM_SHUFFLE(3, 1, 2, 0));
}

inline void uv8(const std::uint8_t* f0, const std::uint8_t* f1, std::uint8_t* uf, std::uint8_t* vf, const Pesos& k) {
  const __m128i* q0 = reinterpret_cast<const __m128i*>(f0);
  const __m128i* q1 = reinterpret_cast<const __m128i*>(f1);
  __m128i u[4], v[4];
  for (int j = 0; j < 4; ++j) {
    Medias m = medias(_mm_loadu_si128(q0 + j), _mm_loadu_si128(q1 + j));
    u[j] = croma2(m, k.u_par, k.u_impar);
    v[j] = croma2(m, k.v_par, k.v_impar);
  }
  __m128i u8 = _mm_packs_epi32(_mm_unpacklo_epi64(u[0], u[1]), _mm_unpacklo_epi64(u[2], u[3]));
  __m128i v8 = _mm_packs_epi32(_mm_unpacklo_epi64(v[0], v[1]), _mm_unpacklo_epi64(v[2], v[3]));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(uf), _mm_packus_epi16(u8, u8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(vf), _mm_packus_epi16(v8, v8));
}

template <int R, int B>
void vectorial(const std::uint8_t* p, std::uint32_t ancho, std::uint32_t alto, std::uint8_t* y, std::uint8_t* u,
               std::uint8_t* v) {
  const Pesos k = pesos<R>();
  const std::size_t w = ancho, mitad = ancho / 2, enteros = w / 16 * 16;
  for (std::size_t fila = 0; fila < alto / 2; ++fila) {
    const std::uint8_t* f0 = p + 2 * fila * w * 4;
    const std::uint8_t* f1 = f0 + w * 4;
    std::uint8_t* y0 = y + 2 * fila * w;
    std::uint8_t* y1 = y0 + w;
    std::uint8_t* uf = u + fila * mitad;
    std::uint8_t* vf = v + fila * mitad;
    for (std::size_t i = 0; i < enteros; i += 16) {
      y16(f0 + 4 * i, y0 + i, k);
      y16(f1 + 4 * i, y1 + i, k);
      uv8(f0 + 4 * i, f1 + 4 * i, uf + i / 2, vf + i / 2, k);
    }
    fila_y<R, B>(f0, enteros, w, y0);
    fila_y<R, B>(f1, enteros, w, y1);
    fila_uv<R, B>(f0, f1, enteros / 2, mitad, uf, vf);
  }
  // An odd last row has no chroma of its own.
  if (alto % 2) fila_y<R, B>(p + (alto - 1) * w * 4, 0, w, y + (alto - 1) * w);
}

// The same steps on 32 pixels of two rows in 256-bit registers. Packing
// works within each 128-bit half, so the packed bytes come out in 4-byte
// groups 0, 4, 1, 5, 2, 6, 3, 7, and one permutation puts them in order.
#define VURNO_AVX2 __attribute__((target("avx2")))

struct Pesos256 {
  __m256i y_par, y_impar, u_par, u_impar, v_par, v_impar;
};

VURNO_AVX2 inline __m256i pares(__m256i p) { return _mm256_and_si256(p, _mm256_set1_epi32(0x00ff00ff)); }
VURNO_AVX2 inline __m256i impares(__m256i p) { return _mm256_srli_epi16(p, 8); }
VURNO_AVX2 inline __m256i en_orden(__m256i x) {
  return _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The weighted sum of 8 pixels, shifted, in 32-bit lanes.
VURNO_AVX2 inline __m256i suma8(__m256i par, __m256i impar, __m256i k_par, __m256i k_impar) {
  return _mm256_add_epi32(_mm256_madd_epi16(par, k_par), _mm256_madd_epi16(impar, k_impar));
}

VURNO_AVX2 inline void guardar_y(const __m256i* l, std::uint8_t* destino) {
  __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(l[0], l[1]), _mm256_packs_epi32(l[2], l[3]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(destino), _mm256_add_epi8(en_orden(bytes), _mm256_set1_epi8(16)));
}

// U or V of 16 blocks from their averages `par` and `impar` (two vectors
// each, blocks in 64-bit pairs 0 2 1 3 within each); 64-bit pairs put in
// order before packing leave only the final 4-byte reordering.
VURNO_AVX2 inline void guardar_c(const __m256i* par, const __m256i* impar, __m256i k_par, __m256i k_impar,
                                 std::uint8_t* destino) {
  __m256i a = _mm256_srai_epi32(suma8(par[0], impar[0], k_par, k_impar), 8);
  __m256i b = _mm256_srai_epi32(suma8(par[1], impar[1], k_par, k_impar), 8);
  a = _mm256_permute4x64_epi64(a, _MM_SHUFFLE(3, 1, 2, 0));
  b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(3, 1, 2, 0));
  __m256i x = _mm256_add_epi16(_mm256_packs_epi32(a, b), _mm256_set1_epi16(128));
  x = en_orden(_mm256_packus_epi16(x, x));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destino), _mm256_castsi256_si128(x));
}

// 32 pixels of two rows: loads each pixel once, gives both rows' Y and the
// 16 U and 16 V of their blocks. The channel sums of neighbouring pixels
// are added as 32-bit lanes (two 16-bit sums of at most 1020 that cannot
// carry into each other). Offsets are added once the lanes are packed (16
// to bytes of at most 219, 128 to 16-bit values in -112..111).
template <int R>
VURNO_AVX2 inline void bloque32(const std::uint8_t* f0, const std::uint8_t* f1, std::uint8_t* y0, std::uint8_t* y1,
                                std::uint8_t* uf, std::uint8_t* vf, const Pesos256& k) {
  const __m256i* q0 = reinterpret_cast<const __m256i*>(f0);
  const __m256i* q1 = reinterpret_cast<const __m256i*>(f1);
  __m256i ya[4], yb[4], par[4], impar[4];
  for (int j = 0; j < 4; ++j) {
    __m256i p0 = _mm256_loadu_si256(q0 + j), p1 = _mm256_loadu_si256(q1 + j);
    __m256i par0 = pares(p0), impar0 = impares(p0), par1 = pares(p1), impar1 = impares(p1);
    ya[j] = _mm256_srli_epi32(suma8(par0, impar0, k.y_par, k.y_impar), 8);
    yb[j] = _mm256_srli_epi32(suma8(par1, impar1, k.y_par, k.y_impar), 8);
    par[j] = _mm256_add_epi16(par0, par1);
    impar[j] = _mm256_add_epi16(impar0, impar1);
  }
  guardar_y(ya, y0);
  guardar_y(yb, y1);
  const __m256i dos = _mm256_set1_epi16(2);
  __m256i mp[2], mi[2];
  for (int j = 0; j < 2; ++j) {
    mp[j] = _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi32(par[2 * j], par[2 * j + 1]), dos), 2);
    mi[j] = _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi32(impar[2 * j], impar[2 * j + 1]), dos), 2);
  }
  guardar_c(mp, mi, k.u_par, k.u_impar, uf);
  guardar_c(mp, mi, k.v_par, k.v_impar, vf);
}

template <int R, int B>
VURNO_AVX2 void vectorial256(const std::uint8_t* p, std::uint32_t ancho, std::uint32_t alto, std::uint8_t* y,
                             std::uint8_t* u, std::uint8_t* v) {
  const Pesos k128 = pesos<R>();
  const Pesos256 k{_mm256_broadcastsi128_si256(k128.y_par), _mm256_broadcastsi128_si256(k128.y_impar),
                   _mm256_broadcastsi128_si256(k128.u_par), _mm256_broadcastsi128_si256(k128.u_impar),
                   _mm256_broadcastsi128_si256(k128.v_par), _mm256_broadcastsi128_si256(k128.v_impar)};
  const std::size_t w = ancho, mitad = ancho / 2, enteros = w / 32 * 32;
  for (std::size_t fila = 0; fila < alto / 2; ++fila) {
    const std::uint8_t* f0 = p + 2 * fila * w * 4;
    const std::uint8_t* f1 = f0 + w * 4;
    std::uint8_t* y0 = y + 2 * fila * w;
    std::uint8_t* y1 = y0 + w;
    std::uint8_t* uf = u + fila * mitad;
    std::uint8_t* vf = v + fila * mitad;
    for (std::size_t i = 0; i < enteros; i += 32) {
      bloque32<R>(f0 + 4 * i, f1 + 4 * i, y0 + i, y1 + i, uf + i / 2, vf + i / 2, k);
    }
    fila_y<R, B>(f0, enteros, w, y0);
    fila_y<R, B>(f1, enteros, w, y1);
    fila_uv<R, B>(f0, f1, enteros / 2, mitad, uf, vf);
  }
  if (alto % 2) fila_y<R, B>(p + (alto - 1) * w * 4, 0, w, y + (alto - 1) * w);
}

#endif

}  // namespace

bool ruta_disponible(RutaYuv ruta) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return ruta != RutaYuv::Avx2 || avx2;
#else
  return ruta == RutaYuv::Escalar;
#endif
}

void rgba_a_i420_por(RutaYuv ruta, const std::uint8_t* pixeles, std::uint32_t ancho, std::uint32_t alto, bool rgba,
                     std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
  switch (ruta) {
#if defined(__x86_64__)
    case RutaYuv::Avx2:
      rgba ? vectorial256<0, 2>(pixeles, ancho, alto, y, u, v) : vectorial256<2, 0>(pixeles, ancho, alto, y, u, v);
      return;
    case RutaYuv::Sse2:
      rgba ? vectorial<0, 2>(pixeles, ancho, alto, y, u, v) : vectorial<2, 0>(pixeles, ancho, alto, y, u, v);
      return;
#endif
    default:
      rgba ? por_pixel<0, 2>(pixeles, ancho, alto, y, u, v) : por_pixel<2, 0>(pixeles, ancho, alto, y, u, v);
  }
}

void rgba_a_i420(const std::uint8_t* pixeles, std::uint32_t ancho, std::uint32_t alto, bool rgba, std::uint8_t* y,
                 std::uint8_t* u, std::uint8_t* v) {
  static const RutaYuv mejor = ruta_disponible(RutaYuv::Avx2)   ? RutaYuv::Avx2
                               : ruta_disponible(RutaYuv::Sse2) ? RutaYuv::Sse2
                                                                : RutaYuv::Escalar;
  rgba_a_i420_por(mejor, pixeles, ancho, alto, rgba, y, u, v);
}

}  // namespace nucleo
