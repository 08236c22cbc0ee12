#pragma once
// The captured monitor's area, in the X screen's pixels. The same record
// the capture module fills; the injector maps pointer positions into it.
#include <cstdint>

namespace nucleo {

struct Rectangulo {
  std::int32_t x = 0, y = 0;
  std::uint32_t ancho = 0, alto = 0;
  bool operator==(const Rectangulo&) const = default;
};

}  // namespace nucleo
