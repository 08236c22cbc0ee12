#pragma once
// 4-byte pixels to the encoder's YUV 4:2:0 planes, BT.601 limited range in
// integer arithmetic:
//   Y = ((66 R + 129 G + 25 B) >> 8) + 16 for every pixel;
//   per 2 x 2 block, channels averaged as (a + b + c + d + 2) >> 2, then
//   U = ((-38 R - 74 G + 112 B) >> 8) + 128, V = ((112 R - 94 G - 18 B) >> 8) + 128.
#include <cstdint>

namespace nucleo {

// `ancho` and `alto` even. `rgba`: R, G, B, A in memory, else B, G, R, A.
// Y is ancho x alto; U and V are (ancho / 2) x (alto / 2) each.
void rgba_a_i420(const std::uint8_t* pixeles, std::uint32_t ancho, std::uint32_t alto, bool rgba, std::uint8_t* y,
                 std::uint8_t* u, std::uint8_t* v);

// The ways the conversion can run, all giving the same bytes: one pixel at
// a time (the reference, and the way where no other is), 16 pixels with
// SSE2, 32 with AVX2. rgba_a_i420 takes the fastest this CPU has.
enum class RutaYuv { Escalar, Sse2, Avx2 };
bool ruta_disponible(RutaYuv ruta);
void rgba_a_i420_por(RutaYuv ruta, const std::uint8_t* pixeles, std::uint32_t ancho, std::uint32_t alto, bool rgba,
                     std::uint8_t* y, std::uint8_t* u, std::uint8_t* v);

}  // namespace nucleo
