#include "apoyo/portapapeles_fuera.hpp"

#include <poll.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace prueba {

using namespace std::chrono_literals;

PortapapelesFuera::PortapapelesFuera(const std::string& pantalla) : pantalla_(pantalla), ojo_(pantalla) {
  if (!ojo_.conectado()) return;
  auto c = ojo_.conexion();
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
  if (r) clipboard_ = r->atom;
  std::free(r);
  // Window ids of a client that went are handed to the next one, so a new
  // holder is told by its notice, not by a different id.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (!ext || !ext->present) return;
  std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
  xcb_xfixes_select_selection_input(c, ojo_.raiz(), clipboard_, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  evento_xfixes_ = ext->first_event + XCB_XFIXES_SELECTION_NOTIFY;
}

xcb_window_t PortapapelesFuera::dueno() {
  auto c = ojo_.conexion();
  auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard_), nullptr);
  xcb_window_t d = r ? r->owner : XCB_NONE;
  std::free(r);
  return d;
}

bool PortapapelesFuera::esperar_vacio() {
  for (int i = 0; i < 2000; ++i) {
    if (dueno() == XCB_NONE) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

std::unique_ptr<ProgramaEnMarcha> PortapapelesFuera::copiar(const std::string& texto, const std::string& tipo) {
  auto c = ojo_.conexion();
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
  auto p = ProgramaEnMarcha::iniciar({"xclip", "-quiet", "-selection", "clipboard", "-t", tipo, "-i"}, pantalla_,
                                     texto);
  if (!p) return p;
  auto hasta = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < hasta) {
    xcb_generic_event_t* e = xcb_poll_for_event(c);
    if (!e) {
      pollfd f{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&f, 1, 10);
      continue;
    }
    bool nuevo = (e->response_type & 0x7f) == evento_xfixes_ &&
                 reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(e)->owner != XCB_NONE;
    std::free(e);
    if (nuevo) return p;
  }
  return nullptr;
}

Salida PortapapelesFuera::pegar(const std::string& tipo) {
  return ejecutar({"xclip", "-selection", "clipboard", "-t", tipo, "-o"}, pantalla_);
}

PortapapelesFuera::Mudo::Mudo(PortapapelesFuera& fuera) : ojo_(fuera.pantalla_) {
  if (!ojo_.conectado()) return;
  auto c = ojo_.conexion();
  xcb_window_t v = xcb_generate_id(c);
  xcb_create_window(c, 0, v, ojo_.raiz(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                    nullptr);
  xcb_set_selection_owner(c, v, fuera.clipboard(), XCB_CURRENT_TIME);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace prueba
