#include "apoyo/portapapeles_fuera.hpp"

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
  xcb_window_t antes = dueno();
  auto p = ProgramaEnMarcha::iniciar({"xclip", "-quiet", "-selection", "clipboard", "-t", tipo, "-i"}, pantalla_,
                                     texto);
  if (!p) return p;
  for (int i = 0; i < 2000; ++i) {
    xcb_window_t d = dueno();
    if (d != XCB_NONE && d != antes) return p;
    std::this_thread::sleep_for(5ms);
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
