#pragma once
// Input injection: the viewer's pointer, button, wheel and key messages
// replayed on this machine.
#include <functional>
#include <memory>
#include <string>

#include "captura/imagen.hpp"
#include "protocolo/error_nucleo.hpp"
#include "protocolo/mensaje.hpp"

namespace nucleo {

class Inyector {
 public:
  virtual ~Inyector() = default;
  // Applies one Raton, Boton, Rueda or Tecla; every other kind is accepted
  // and does nothing. Failures are Control.
  virtual Resultado<void> inyectar_entrada(const Mensaje& mensaje) = 0;
  // Releases every key and button this injector pressed and has not released.
  virtual void soltar_todo() = 0;
};

// Made once by the host service; each session calls it once with the
// captured monitor's rectangle.
using FabricaInyector = std::function<Resultado<std::unique_ptr<Inyector>>(const Rectangulo&)>;

// Injection through the X server's XTEST extension on $DISPLAY.
Resultado<std::unique_ptr<Inyector>> crear_inyector(const Rectangulo& rectangulo);

// The same on a named X display (":N"); empty means $DISPLAY.
FabricaInyector fabrica_inyector_x11(std::string pantalla = {});

}  // namespace nucleo
