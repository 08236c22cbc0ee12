#pragma once
// How the viewer's pointer, button and wheel values become X events.
#include <array>
#include <cstdint>

#include "captura/imagen.hpp"
#include "protocolo/error_nucleo.hpp"
#include "protocolo/mensaje.hpp"

namespace nucleo {

struct PuntoX {
  std::int16_t x = 0, y = 0;
  bool operator==(const PuntoX&) const = default;
};

// A position of the frame (0..1 on each axis, anything else clamped, NaN
// the first pixel) on the X screen; Control when it falls outside the
// protocol's 16-bit coordinates.
Resultado<PuntoX> punto_en_pantalla(const Rectangulo& rectangulo, float x, float y);

// X buttons 1, 2, 3; 0 for a value that is no BotonRaton.
std::uint8_t boton_x(BotonRaton boton);

// Wheel steps as clicks of X buttons 4-7, the vertical axis first. An axis
// without steps has `veces` 0.
struct ClicsRueda {
  std::uint8_t boton = 0;
  std::uint32_t veces = 0;
  bool operator==(const ClicsRueda&) const = default;
};
// At most this many clicks per axis and message.
inline constexpr std::uint32_t MAX_CLICS_RUEDA = 30;
std::array<ClicsRueda, 2> clics_rueda(std::int16_t dx, std::int16_t dy);

}  // namespace nucleo
