#include "control/traduccion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "control/textos.hpp"

namespace nucleo {

namespace {

constexpr std::uint8_t X_RUEDA_ARRIBA = 4, X_RUEDA_ABAJO = 5, X_RUEDA_IZQUIERDA = 6, X_RUEDA_DERECHA = 7;

// 64-bit throughout: neither a huge rectangle nor an origin near the ends
// of i32 can overflow before the 16-bit test.
std::int64_t coordenada(float v, std::uint32_t largo, std::int32_t origen) {
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;  // NaN fails both tests and stays NaN
  float escalado = v * static_cast<float>(largo);
  std::int64_t pixel = 0;
  if (std::isnan(escalado)) pixel = 0;
  else if (escalado >= 2147483648.0f) pixel = std::numeric_limits<std::int32_t>::max();
  else pixel = static_cast<std::int32_t>(escalado);  // truncates toward zero
  std::int64_t ultimo = largo == 0 ? 0 : static_cast<std::int64_t>(largo) - 1;
  return std::min(pixel, ultimo) + origen;
}

bool cabe_en_16(std::int64_t v) { return v >= -32768 && v <= 32767; }

}  // namespace

Resultado<PuntoX> punto_en_pantalla(const Rectangulo& r, float x, float y) {
  std::int64_t px = coordenada(x, r.ancho, r.x);
  std::int64_t py = coordenada(y, r.alto, r.y);
  if (!cabe_en_16(px) || !cabe_en_16(py)) return Fallo(ErrorNucleo::control(texto_control::FUERA_DE_PANTALLA));
  return PuntoX{static_cast<std::int16_t>(px), static_cast<std::int16_t>(py)};
}

std::uint8_t boton_x(BotonRaton boton) {
  switch (boton) {
    case BotonRaton::Izquierdo: return 1;
    case BotonRaton::Medio: return 2;
    case BotonRaton::Derecho: return 3;
  }
  return 0;
}

std::array<ClicsRueda, 2> clics_rueda(std::int16_t dx, std::int16_t dy) {
  // |−32768| does not fit an i16: count in 32 bits. Each click is two X
  // requests: a step far beyond any wheel is clamped before it costs that.
  auto veces = [](std::int16_t d) {
    return std::min(static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(d))), MAX_CLICS_RUEDA);
  };
  return {ClicsRueda{dy > 0 ? X_RUEDA_ABAJO : X_RUEDA_ARRIBA, veces(dy)},
          ClicsRueda{dx > 0 ? X_RUEDA_DERECHA : X_RUEDA_IZQUIERDA, veces(dx)}};
}

}  // namespace nucleo
