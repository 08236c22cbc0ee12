#include "portapapeles/lector_x11.hpp"

#include <xcb/xfixes.h>

#include "protocolo/codec.hpp"

namespace nucleo::x11 {

namespace {

using Reloj = std::chrono::steady_clock;
using Fallo = tl::unexpected<FalloPortapapeles>;

// One byte past the limit is enough to tell a text is too long.
constexpr std::size_t LEER_COMO_MUCHO = LIMITE_TEXTO + 1;
constexpr std::uint32_t PALABRAS_COMO_MUCHO = (LEER_COMO_MUCHO + 3) / 4;

void agregar(std::string& texto, const xcb_get_property_reply_t* r) {
  auto n = static_cast<std::size_t>(xcb_get_property_value_length(r));
  n = std::min(n, LEER_COMO_MUCHO - std::min(LEER_COMO_MUCHO, texto.size()));
  texto.append(static_cast<const char*>(xcb_get_property_value(r)), n);
}

}  // namespace

std::unique_ptr<LectorSeleccion> LectorSeleccion::abrir(const std::string& pantalla, TiemposPortapapeles tiempos) {
  auto x = ConexionX::abrir(pantalla);
  if (!x) return nullptr;
  return std::unique_ptr<LectorSeleccion>(new LectorSeleccion(std::move(x), tiempos));
}

LectorSeleccion::LectorSeleccion(std::unique_ptr<ConexionX> x, TiemposPortapapeles tiempos)
    : x_(std::move(x)), tiempos_(tiempos), ventana_avisos_(x_->crear_ventana()),
      ventana_pedidos_(x_->crear_ventana()) {
  xcb_connection_t* c = x_->c();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (ext && ext->present) {
    Respuesta<xcb_xfixes_query_version_reply_t> v(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    if (v) {
      xcb_xfixes_select_selection_input(c, ventana_avisos_, x_->atomos().clipboard,
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
      evento_xfixes_ = ext->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    }
  }
  xcb_flush(c);
}

LectorSeleccion::~LectorSeleccion() = default;

Respuesta<xcb_generic_event_t> LectorSeleccion::esperar(Reloj::time_point hasta) {
  for (;;) {
    auto e = x_->esperar_evento(hasta);
    if (!e) return e;
    if (evento_xfixes_ >= 0 && tipo_evento(e.get()) == evento_xfixes_) {
      ++avisos_;
      continue;
    }
    return e;
  }
}

// Counts the notices already here; answers to exchanges given up earlier
// were meant for windows that no longer exist and go too.
void LectorSeleccion::drenar() {
  while (xcb_generic_event_t* e = xcb_poll_for_event(x_->c())) {
    if (evento_xfixes_ >= 0 && tipo_evento(e) == evento_xfixes_) ++avisos_;
    std::free(e);
  }
}

// A holder that answered late or stopped halfway may still write into the
// old window; a fresh one keeps that out of the next exchange.
void LectorSeleccion::nueva_ventana() {
  xcb_destroy_window(x_->c(), ventana_pedidos_);
  ventana_pedidos_ = x_->crear_ventana();
  xcb_flush(x_->c());
}

LecturaPortapapeles LectorSeleccion::leer(const DuenoSeleccion* propio) {
  xcb_connection_t* c = x_->c();
  if (x_->rota()) return Fallo(FalloPortapapeles::Conversion);
  Respuesta<xcb_get_selection_owner_reply_t> r(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, x_->atomos().clipboard), nullptr));
  if (!r) return Fallo(FalloPortapapeles::Conversion);
  // Every notice sent before the server named the holder is counted now.
  drenar();
  xcb_window_t dueno = r->owner;
  if (dueno == XCB_NONE) return Fallo(FalloPortapapeles::Vacio);
  if (propio && dueno == propio->ventana()) {
    if (auto texto = propio->texto()) return texto->substr(0, LEER_COMO_MUCHO);
  }
  if (evento_xfixes_ >= 0 && recuerdo_ && recuerdo_->avisos == avisos_ && recuerdo_->dueno == dueno) {
    return recuerdo_->texto;
  }
  std::uint64_t avisos = avisos_;
  recuerdo_.reset();
  auto leido = convertir();
  if (leido && evento_xfixes_ >= 0) recuerdo_ = Recuerdo{avisos, dueno, *leido};
  return leido;
}

LecturaPortapapeles LectorSeleccion::convertir() {
  xcb_connection_t* c = x_->c();
  const Atomos& a = x_->atomos();
  auto hasta = Reloj::now() + tiempos_.respuesta;
  xcb_delete_property(c, ventana_pedidos_, a.propiedad);
  xcb_convert_selection(c, ventana_pedidos_, a.clipboard, a.utf8, a.propiedad, XCB_CURRENT_TIME);

  xcb_atom_t entregado = XCB_NONE;
  for (;;) {
    auto e = esperar(hasta);
    if (!e) {
      if (x_->rota()) return Fallo(FalloPortapapeles::Conversion);
      nueva_ventana();
      return Fallo(FalloPortapapeles::Ocupado);
    }
    if (tipo_evento(e.get()) != XCB_SELECTION_NOTIFY) continue;
    auto s = reinterpret_cast<const xcb_selection_notify_event_t*>(e.get());
    if (s->requestor != ventana_pedidos_ || s->selection != a.clipboard) continue;
    entregado = s->property;
    break;
  }
  if (entregado == XCB_NONE) return Fallo(FalloPortapapeles::SinTexto);

  Respuesta<xcb_get_property_reply_t> p(xcb_get_property_reply(
      c, xcb_get_property(c, 1, ventana_pedidos_, entregado, XCB_GET_PROPERTY_TYPE_ANY, 0, PALABRAS_COMO_MUCHO),
      nullptr));
  if (!p) return Fallo(FalloPortapapeles::Conversion);
  if (p->type == a.incr) {
    if (entregado != a.propiedad) return Fallo(FalloPortapapeles::Conversion);
    return recibir_por_pasos();
  }
  // A property longer than what was read is not deleted by the read.
  if (p->bytes_after > 0) xcb_delete_property(c, ventana_pedidos_, entregado);
  if (p->type != a.utf8 || p->format != 8) return Fallo(FalloPortapapeles::SinTexto);
  std::string texto;
  agregar(texto, p.get());
  if (texto.size() <= LIMITE_TEXTO && !es_utf8({reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()}))
    return Fallo(FalloPortapapeles::Conversion);
  return texto;
}

// The holder writes one step at a time and waits for us to delete it; an
// empty step ends the text. Past the limit, or after a step that is not
// text, every step is still deleted, unread, down to the empty one: most
// holders never notice a reader that walks away, and would wait on it for
// good. Only a holder that stops sending for an answer time, or whose steps
// outlast the transfer's bound, is left.
LecturaPortapapeles LectorSeleccion::recibir_por_pasos() {
  xcb_connection_t* c = x_->c();
  const Atomos& a = x_->atomos();
  const auto fin = Reloj::now() + tiempos_.por_pasos;
  auto hasta = std::min(fin, Reloj::now() + tiempos_.respuesta);
  std::string texto;
  std::optional<FalloPortapapeles> fallo;
  bool de_mas = false;  // the rest is only deleted
  for (;;) {
    auto e = esperar(hasta);
    if (!e) {
      if (x_->rota()) return Fallo(FalloPortapapeles::Conversion);
      nueva_ventana();
      if (de_mas && !fallo) return texto;  // too long to send, whatever is missing
      return Fallo(FalloPortapapeles::Ocupado);
    }
    if (tipo_evento(e.get()) != XCB_PROPERTY_NOTIFY) continue;
    auto n = reinterpret_cast<const xcb_property_notify_event_t*>(e.get());
    if (n->window != ventana_pedidos_ || n->atom != a.propiedad || n->state != XCB_PROPERTY_NEW_VALUE) continue;
    hasta = std::min(fin, Reloj::now() + tiempos_.respuesta);
    // Deleted by the read when read whole; a step longer than what is read
    // (or not read at all) is deleted apart.
    const std::uint32_t palabras = de_mas ? 0 : PALABRAS_COMO_MUCHO;
    Respuesta<xcb_get_property_reply_t> p(xcb_get_property_reply(
        c, xcb_get_property(c, 1, ventana_pedidos_, a.propiedad, XCB_GET_PROPERTY_TYPE_ANY, 0, palabras), nullptr));
    if (!p) return Fallo(FalloPortapapeles::Conversion);
    const bool vacio = xcb_get_property_value_length(p.get()) == 0 && p->bytes_after == 0;
    if (p->bytes_after > 0) xcb_delete_property(c, ventana_pedidos_, a.propiedad);
    if (vacio) break;
    if (de_mas) continue;
    if (p->type != a.utf8 || p->format != 8) {
      fallo = FalloPortapapeles::SinTexto;
      de_mas = true;
      continue;
    }
    agregar(texto, p.get());
    de_mas = texto.size() > LIMITE_TEXTO;
  }
  if (fallo) return Fallo(*fallo);
  if (texto.size() <= LIMITE_TEXTO && !es_utf8({reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()}))
    return Fallo(FalloPortapapeles::Conversion);
  return texto;
}

}  // namespace nucleo::x11
