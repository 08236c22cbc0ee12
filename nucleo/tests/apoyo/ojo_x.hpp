#pragma once
// A test's own X client watching a test server from outside: where the
// pointer is, which buttons and keys are down, and the input events that
// reach a window covering the screen.
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace prueba {

struct EventoX {
  std::uint8_t tipo = 0;     // XCB_KEY_PRESS ... XCB_BUTTON_RELEASE
  std::uint8_t detalle = 0;  // key code or button
  bool operator==(const EventoX&) const = default;
};

class OjoX {
 public:
  explicit OjoX(const std::string& pantalla);
  ~OjoX();
  OjoX(const OjoX&) = delete;
  OjoX& operator=(const OjoX&) = delete;

  bool conectado() const { return conexion_ != nullptr; }
  xcb_connection_t* conexion() const { return conexion_; }
  xcb_window_t raiz() const { return raiz_; }

  struct Puntero {
    std::int16_t x = 0, y = 0;
    std::uint16_t mascara = 0;  // XCB_KEY_BUT_MASK_*
  };
  Puntero puntero();
  // Key codes that are down now (QueryKeymap).
  std::vector<std::uint8_t> teclas_abajo();

  // Maps an input-only window over the whole screen that records key and
  // button events; returns once it is mapped.
  void vigilar_eventos();
  // Every event recorded so far; all input the server took before this
  // call is included (one round trip orders them).
  std::vector<EventoX> eventos();

 private:
  xcb_connection_t* conexion_ = nullptr;
  xcb_window_t raiz_ = 0;
  xcb_window_t ventana_ = 0;
  std::vector<EventoX> recibidos_;
  void recoger(xcb_generic_event_t* e);
};

}  // namespace prueba
