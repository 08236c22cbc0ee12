#include "portapapeles/conexion_x11.hpp"

#include <poll.h>

#include <cstring>
#include "x11/conexion.hpp"

namespace nucleo::x11 {

std::unique_ptr<ConexionX> ConexionX::abrir(const std::string& pantalla) {
  int numero = 0;
  xcb_connection_t* c = nucleo::conectar_x11(pantalla.empty() ? nullptr : pantalla.c_str(), &numero);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < numero && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return nullptr;
  }
  std::unique_ptr<ConexionX> conexion(new ConexionX(c, it.data->root));

  const char* nombres[] = {"CLIPBOARD", "UTF8_STRING", "TARGETS", "INCR", "VURNO_PORTAPAPELES", "VURNO_MARCA"};
  xcb_intern_atom_cookie_t pedidos[std::size(nombres)];
  for (std::size_t i = 0; i < std::size(nombres); ++i) {
    pedidos[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(nombres[i])), nombres[i]);
  }
  xcb_atom_t* destinos[] = {&conexion->atomos_.clipboard, &conexion->atomos_.utf8,      &conexion->atomos_.targets,
                            &conexion->atomos_.incr,      &conexion->atomos_.propiedad, &conexion->atomos_.marca};
  for (std::size_t i = 0; i < std::size(nombres); ++i) {
    Respuesta<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, pedidos[i], nullptr));
    if (!r) return nullptr;
    *destinos[i] = r->atom;
  }
  return conexion;
}

xcb_window_t ConexionX::crear_ventana() {
  xcb_window_t v = xcb_generate_id(c_);
  std::uint32_t mascara = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c_, 0, v, raiz_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    XCB_CW_EVENT_MASK, &mascara);
  return v;
}

Respuesta<xcb_generic_event_t> ConexionX::esperar_evento(std::chrono::steady_clock::time_point hasta) {
  xcb_flush(c_);
  for (;;) {
    if (xcb_generic_event_t* e = xcb_poll_for_event(c_)) return Respuesta<xcb_generic_event_t>(e);
    if (rota()) return nullptr;
    auto queda = std::chrono::ceil<std::chrono::milliseconds>(hasta - std::chrono::steady_clock::now());
    if (queda.count() <= 0) return nullptr;
    pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<long long>(queda.count(), 1000000)));
  }
}

}  // namespace nucleo::x11
