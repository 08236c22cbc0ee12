#pragma once
// The X11 clipboard: the CLIPBOARD selection as UTF8_STRING.
#include <string>

#include "portapapeles/acceso.hpp"

namespace nucleo {

// Each call opens a reader of its own; the texts written stay on the
// clipboard for as long as the factory or any reader it made lives, so a
// text put there during a session outlasts the session. `pantalla` is an X
// display name; empty means $DISPLAY.
FabricaPortapapeles fabrica_portapapeles_x11(std::string pantalla = {}, TiemposPortapapeles tiempos = {});

}  // namespace nucleo
