#pragma once
// What the clipboard's owner and reader share: one X connection each, the
// atoms of the selection protocol, and a wait for the next event.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace nucleo::x11 {

struct LiberarC {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Respuesta = std::unique_ptr<T, LiberarC>;

struct Atomos {
  xcb_atom_t clipboard = XCB_NONE;
  xcb_atom_t utf8 = XCB_NONE;     // UTF8_STRING
  xcb_atom_t targets = XCB_NONE;  // TARGETS
  xcb_atom_t incr = XCB_NONE;     // INCR
  xcb_atom_t propiedad = XCB_NONE;  // where a converted text is delivered to us
  xcb_atom_t marca = XCB_NONE;      // touched to learn the server's time
};

class ConexionX {
 public:
  // Null when the display cannot be opened.
  static std::unique_ptr<ConexionX> abrir(const std::string& pantalla);
  ~ConexionX() { xcb_disconnect(c_); }
  ConexionX(const ConexionX&) = delete;
  ConexionX& operator=(const ConexionX&) = delete;

  xcb_connection_t* c() const { return c_; }
  xcb_window_t raiz() const { return raiz_; }
  const Atomos& atomos() const { return atomos_; }
  bool rota() const { return xcb_connection_has_error(c_) != 0; }

  // An unmapped input-only window of our own that reports its property
  // changes.
  xcb_window_t crear_ventana();

  // The next event, or null once `hasta` passes or the connection breaks.
  Respuesta<xcb_generic_event_t> esperar_evento(std::chrono::steady_clock::time_point hasta);

 private:
  ConexionX(xcb_connection_t* c, xcb_window_t raiz) : c_(c), raiz_(raiz) {}
  xcb_connection_t* c_;
  xcb_window_t raiz_;
  Atomos atomos_;
};

// Event codes without the bit that marks events sent by another client.
inline std::uint8_t tipo_evento(const xcb_generic_event_t* e) { return e->response_type & 0x7f; }

}  // namespace nucleo::x11
