#include "captura/monitor.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "captura/textos.hpp"

namespace nucleo {

namespace {

template <class T>
T truncar_saturando(double v) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

}  // namespace

MonitorCaptura::MonitorCaptura(std::unique_ptr<PaqueteCaptura> paquete, const InfoMonitor& monitor)
    : id(monitor.id), paquete_(std::move(paquete)) {
  Rectangulo r = rectangulo_logico(monitor);
  x = r.x;
  y = r.y;
  ancho = r.ancho;
  alto = r.alto;
}

Rectangulo MonitorCaptura::geometria_pantalla() const { return {x, y, ancho, alto}; }

Resultado<std::optional<Imagen>> MonitorCaptura::capturar_pantalla(std::chrono::milliseconds) {
  auto imagen = paquete_->capturar(id);
  if (!imagen) return Fallo(std::move(imagen.error()));
  return std::optional<Imagen>(std::move(*imagen));
}

bool es_sesion_wayland(const char* tipo_sesion, const char* pantalla_wayland) {
  if (tipo_sesion && std::strcmp(tipo_sesion, "wayland") == 0) return true;
  return pantalla_wayland && *pantalla_wayland;
}

Rectangulo rectangulo_logico(const InfoMonitor& m) {
  return {truncar_saturando<std::int32_t>(m.x / m.escala), truncar_saturando<std::int32_t>(m.y / m.escala),
          truncar_saturando<std::uint32_t>(m.ancho / m.escala), truncar_saturando<std::uint32_t>(m.alto / m.escala)};
}

Resultado<std::unique_ptr<Capturador>> elegir_pantalla(std::unique_ptr<PaqueteCaptura> paquete) {
  auto lista = paquete->monitores();
  if (!lista) return Fallo(std::move(lista.error()));
  if (lista->empty()) return Fallo(ErrorNucleo::captura(texto_captura::SIN_PANTALLAS));
  const InfoMonitor* elegido = &lista->front();
  for (const auto& m : *lista) {
    if (m.primario) {
      elegido = &m;
      break;
    }
  }
  return std::unique_ptr<Capturador>(std::make_unique<MonitorCaptura>(std::move(paquete), *elegido));
}

Resultado<std::unique_ptr<Capturador>> elegir_pantalla() {
  auto paquete = es_sesion_wayland(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"))
                     ? abrir_paquete_wayland()
                     : abrir_paquete_x11();
  if (!paquete) return Fallo(std::move(paquete.error()));
  return elegir_pantalla(std::move(*paquete));
}

}  // namespace nucleo
