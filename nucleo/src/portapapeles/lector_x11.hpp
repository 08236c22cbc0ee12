#pragma once
// Reading the X clipboard: ask its holder for UTF8_STRING, take the answer
// whole or in INCR steps, and never wait longer than the answer time for
// the answer or for any one step.
// XFixes reports every change of holder, so a text read once is reused
// until the clipboard changes hands.
#include <optional>

#include "portapapeles/acceso.hpp"
#include "portapapeles/conexion_x11.hpp"
#include "portapapeles/dueno_x11.hpp"

namespace nucleo::x11 {

class LectorSeleccion {
 public:
  static std::unique_ptr<LectorSeleccion> abrir(const std::string& pantalla, TiemposPortapapeles tiempos);
  ~LectorSeleccion();
  LectorSeleccion(const LectorSeleccion&) = delete;
  LectorSeleccion& operator=(const LectorSeleccion&) = delete;

  // `propio` is this process's holder: its text is taken without a round
  // trip through the server.
  LecturaPortapapeles leer(const DuenoSeleccion* propio);

 private:
  explicit LectorSeleccion(std::unique_ptr<ConexionX> x, TiemposPortapapeles tiempos);
  LecturaPortapapeles convertir();
  LecturaPortapapeles recibir_por_pasos();
  Respuesta<xcb_generic_event_t> esperar(std::chrono::steady_clock::time_point hasta);
  void drenar();
  void nueva_ventana();

  struct Recuerdo {
    std::uint64_t avisos;
    xcb_window_t dueno;
    std::string texto;
  };

  std::unique_ptr<ConexionX> x_;
  TiemposPortapapeles tiempos_;
  xcb_window_t ventana_avisos_;   // XFixes notices arrive here
  xcb_window_t ventana_pedidos_;  // answers arrive here; replaced after a broken exchange
  int evento_xfixes_ = -1;        // -1: the server has no XFixes
  std::uint64_t avisos_ = 0;      // changes of holder seen so far
  std::optional<Recuerdo> recuerdo_;
};

}  // namespace nucleo::x11
