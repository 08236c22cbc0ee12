#pragma once
// This platform's capturer: one chosen monitor of the capture package.
#include <memory>

#include "captura/paquete.hpp"

namespace nucleo {

class MonitorCaptura final : public Capturador {
 public:
  MonitorCaptura(std::unique_ptr<PaqueteCaptura> paquete, const InfoMonitor& monitor);

  Rectangulo geometria_pantalla() const override;
  Resultado<std::optional<Imagen>> capturar_pantalla(std::chrono::milliseconds espera) override;
  bool sin_aviso_de_cambios() const override { return false; }

  std::int32_t x = 0, y = 0;
  std::uint32_t ancho = 0, alto = 0;
  std::uint32_t id = 0;

 private:
  std::unique_ptr<PaqueteCaptura> paquete_;
};

// The environment says Wayland through either variable.
bool es_sesion_wayland(const char* tipo_sesion, const char* pantalla_wayland);

// The monitor's logical rectangle: pixels divided by the scale, truncated
// towards zero and saturated (not-a-number gives 0, negative sizes 0).
Rectangulo rectangulo_logico(const InfoMonitor& monitor);

// The primary monitor, else the first; none is the no-monitor error.
Resultado<std::unique_ptr<Capturador>> elegir_pantalla(std::unique_ptr<PaqueteCaptura> paquete);

// Opens the package the session needs (Wayland or X11) and chooses.
Resultado<std::unique_ptr<Capturador>> elegir_pantalla();

}  // namespace nucleo
