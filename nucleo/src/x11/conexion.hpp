#pragma once
// Opening an X connection. xcb_connect reads the X authority file through a
// lookup that keeps a static buffer, so two threads connecting at once race
// inside it; every connection of this process goes through here, one at a time.
#include <xcb/xcb.h>

namespace nucleo {

// As xcb_connect: `pantalla` null means $DISPLAY. Check the result with
// xcb_connection_has_error.
xcb_connection_t* conectar_x11(const char* pantalla, int* numero);

}  // namespace nucleo
