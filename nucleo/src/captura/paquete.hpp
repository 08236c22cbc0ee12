#pragma once
// The platform's screen-capture package: lists the desktop's monitors and
// grabs one of them as RGBA. One implementation talks to an X server, the
// other asks a Wayland desktop for a screenshot over D-Bus.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "captura/capturador.hpp"

namespace nucleo {

struct InfoMonitor {
  std::uint32_t id = 0;
  bool primario = false;
  std::int32_t x = 0, y = 0;       // pixels on the desktop
  std::uint32_t ancho = 0, alto = 0;
  double escala = 1.0;
};

class PaqueteCaptura {
 public:
  virtual ~PaqueteCaptura() = default;
  virtual Resultado<std::vector<InfoMonitor>> monitores() = 0;
  virtual Resultado<Imagen> capturar(std::uint32_t id) = 0;
};

// `pantalla` is an X display name; empty means $DISPLAY.
Resultado<std::unique_ptr<PaqueteCaptura>> abrir_paquete_x11(const std::string& pantalla = {});

// `direccion_bus` is a D-Bus address; empty means the session bus.
Resultado<std::unique_ptr<PaqueteCaptura>> abrir_paquete_wayland(const std::string& direccion_bus = {},
                                                                 TiemposCaptura tiempos = {});

}  // namespace nucleo
