#include "apoyo/ojo_x.hpp"

#include <cstdlib>
#include "x11/conexion.hpp"

namespace prueba {

OjoX::OjoX(const std::string& pantalla) {
  int numero = 0;
  xcb_connection_t* c = nucleo::conectar_x11(pantalla.c_str(), &numero);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  conexion_ = c;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < numero; ++i) xcb_screen_next(&it);
  raiz_ = it.data->root;
}

OjoX::~OjoX() {
  if (conexion_) xcb_disconnect(conexion_);
}

OjoX::Puntero OjoX::puntero() {
  Puntero p;
  xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(conexion_, xcb_query_pointer(conexion_, raiz_), nullptr);
  if (r) {
    p = {r->root_x, r->root_y, r->mask};
    std::free(r);
  }
  return p;
}

std::vector<std::uint8_t> OjoX::teclas_abajo() {
  std::vector<std::uint8_t> abajo;
  xcb_query_keymap_reply_t* r = xcb_query_keymap_reply(conexion_, xcb_query_keymap(conexion_), nullptr);
  if (!r) return abajo;
  for (int i = 0; i < 256; ++i) {
    if (r->keys[i / 8] & (1u << (i % 8))) abajo.push_back(static_cast<std::uint8_t>(i));
  }
  std::free(r);
  return abajo;
}

void OjoX::vigilar_eventos() {
  auto pantalla = xcb_setup_roots_iterator(xcb_get_setup(conexion_)).data;
  ventana_ = xcb_generate_id(conexion_);
  std::uint32_t mascara = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                          XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_create_window(conexion_, 0, ventana_, raiz_, 0, 0, pantalla->width_in_pixels, pantalla->height_in_pixels, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mascara);
  xcb_map_window(conexion_, ventana_);
  xcb_flush(conexion_);
  while (xcb_generic_event_t* e = xcb_wait_for_event(conexion_)) {
    bool mapeada = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
    std::free(e);
    if (mapeada) break;
  }
  // Keys go where the focus is; the window under the pointer gets them.
  xcb_set_input_focus(conexion_, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
  std::free(xcb_get_input_focus_reply(conexion_, xcb_get_input_focus(conexion_), nullptr));
}

void OjoX::recoger(xcb_generic_event_t* e) {
  std::uint8_t tipo = e->response_type & 0x7f;
  if (tipo >= XCB_KEY_PRESS && tipo <= XCB_BUTTON_RELEASE) {
    recibidos_.push_back({tipo, reinterpret_cast<xcb_key_press_event_t*>(e)->detail});
  }
  std::free(e);
}

std::vector<EventoX> OjoX::eventos() {
  std::free(xcb_get_input_focus_reply(conexion_, xcb_get_input_focus(conexion_), nullptr));
  while (xcb_generic_event_t* e = xcb_poll_for_queued_event(conexion_)) recoger(e);
  return recibidos_;
}

}  // namespace prueba
