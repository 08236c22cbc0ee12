#pragma once
// Another program's side of a test server's clipboard: copies and pastes
// with xclip, a holder that never answers, and who holds it now.
#include <xcb/xcb.h>

#include <memory>
#include <string>

#include "apoyo/ojo_x.hpp"
#include "apoyo/programa.hpp"

namespace prueba {

class PortapapelesFuera {
 public:
  explicit PortapapelesFuera(const std::string& pantalla);

  bool listo() const { return ojo_.conectado() && clipboard_ != XCB_NONE && evento_xfixes_ >= 0; }
  xcb_atom_t clipboard() const { return clipboard_; }
  xcb_window_t dueno();
  // Waits until nobody holds the clipboard.
  bool esperar_vacio();

  // xclip serving `texto` as `tipo`, returned once it holds the clipboard.
  std::unique_ptr<ProgramaEnMarcha> copiar(const std::string& texto, const std::string& tipo = "UTF8_STRING");
  Salida pegar(const std::string& tipo = "UTF8_STRING");

  // A client that takes the clipboard and never answers for it, until dropped.
  class Mudo {
   public:
    explicit Mudo(PortapapelesFuera& fuera);
    Mudo(const Mudo&) = delete;
    Mudo& operator=(const Mudo&) = delete;

   private:
    OjoX ojo_;
  };

 private:
  std::string pantalla_;
  OjoX ojo_;
  xcb_atom_t clipboard_ = XCB_NONE;
  int evento_xfixes_ = -1;
};

}  // namespace prueba
