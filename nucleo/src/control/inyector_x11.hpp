#pragma once
// The X11 injector: fake input through XTEST, with the keys and buttons it
// holds down remembered so the end of a session can let go of them.
#include <xcb/xcb.h>

#include <set>

#include "control/inyector.hpp"
#include "control/traduccion.hpp"

namespace nucleo {

class InyectorX11 final : public Inyector {
 public:
  // Opens its own connection to `pantalla` (empty: $DISPLAY).
  static Resultado<std::unique_ptr<InyectorX11>> abrir(const Rectangulo& rectangulo, const std::string& pantalla);
  ~InyectorX11() override;
  InyectorX11(const InyectorX11&) = delete;
  InyectorX11& operator=(const InyectorX11&) = delete;

  Resultado<void> inyectar_entrada(const Mensaje& mensaje) override;
  void soltar_todo() override;

  const std::set<std::uint16_t>& teclas_presionadas() const { return teclas_presionadas_; }
  const std::set<BotonRaton>& botones_presionados() const { return botones_presionados_; }

 private:
  InyectorX11(xcb_connection_t* conexion, xcb_window_t raiz, const Rectangulo& rectangulo)
      : conexion_(conexion), raiz_(raiz), rectangulo_(rectangulo) {}

  // One XTEST event, answered by the server before this returns, so a
  // press is recorded only once the server took it.
  Resultado<void> evento(std::uint8_t tipo, std::uint8_t detalle, PuntoX* punto = nullptr);
  Resultado<void> raton(const msg::Raton& m);
  Resultado<void> boton(const msg::Boton& m);
  Resultado<void> rueda(const msg::Rueda& m);
  Resultado<void> tecla(const msg::Tecla& m);

  xcb_connection_t* conexion_;
  xcb_window_t raiz_;
  Rectangulo rectangulo_;
  std::set<std::uint16_t> teclas_presionadas_;
  std::set<BotonRaton> botones_presionados_;
};

}  // namespace nucleo
