#include "portapapeles/dueno_x11.hpp"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "sistema/hilos.hpp"

namespace nucleo::x11 {

namespace {

using Reloj = std::chrono::steady_clock;

constexpr std::size_t TROZO_MAXIMO = 256 * 1024;
constexpr std::size_t RESERVA_PEDIDO = 64;  // request header and a margin

void tocar(int fd) {
  std::uint64_t uno = 1;
  [[maybe_unused]] auto r = ::write(fd, &uno, sizeof uno);
}

}  // namespace

std::shared_ptr<DuenoSeleccion> DuenoSeleccion::abrir(const std::string& pantalla, TiemposPortapapeles tiempos) {
  auto x = ConexionX::abrir(pantalla);
  if (!x) return nullptr;
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return nullptr;
  std::shared_ptr<DuenoSeleccion> d(new DuenoSeleccion(std::move(x), tiempos));
  d->aviso_ = Descriptor(fd);
  try {
    d->hilo_ = std::thread([p = d.get()] {
      nombrar_hilo("vurno-seleccion");
      p->bucle();
    });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return d;
}

DuenoSeleccion::DuenoSeleccion(std::unique_ptr<ConexionX> x, TiemposPortapapeles tiempos)
    : x_(std::move(x)), ventana_(x_->crear_ventana()), tiempos_(tiempos) {
  // A property may not outgrow one request; big texts go in steps.
  std::size_t maximo = static_cast<std::size_t>(xcb_get_maximum_request_length(x_->c())) * 4;
  trozo_ = std::min(TROZO_MAXIMO, maximo > 2 * RESERVA_PEDIDO ? maximo - RESERVA_PEDIDO : RESERVA_PEDIDO);
  xcb_flush(x_->c());
}

DuenoSeleccion::~DuenoSeleccion() {
  {
    std::lock_guard l(m_);
    parar_ = true;
  }
  if (hilo_.joinable()) {
    tocar(aviso_.fd());
    hilo_.join();
  }
  // Destroying the window gives the selection up.
  xcb_destroy_window(x_->c(), ventana_);
  xcb_flush(x_->c());
}

bool DuenoSeleccion::poseer(std::string texto) {
  std::lock_guard una(poseer_m_);
  std::unique_lock l(m_);
  if (!vivo_) return false;
  std::uint64_t numero = ++ultimo_pedido_;
  pedido_ = Pedido{numero, std::make_shared<const std::string>(std::move(texto))};
  tocar(aviso_.fd());
  bool listo = cv_.wait_for(l, tiempos_.respuesta, [&] { return ultimo_hecho_ >= numero || !vivo_; });
  if (listo && ultimo_hecho_ == numero) return ultimo_logrado_;
  // Too late: the thread must not take the selection for it any more.
  if (pedido_ && pedido_->numero == numero) pedido_.reset();
  abandonado_ = numero;
  return false;
}

std::shared_ptr<const std::string> DuenoSeleccion::texto() const {
  std::lock_guard l(m_);
  return texto_;
}

bool DuenoSeleccion::vivo() const {
  std::lock_guard l(m_);
  return vivo_;
}

void DuenoSeleccion::bucle() {
  xcb_connection_t* c = x_->c();
  for (;;) {
    {
      std::lock_guard l(m_);
      if (parar_) break;
    }
    empezar_pedido();
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      atender(e);
      std::free(e);
    }
    olvidar_envios_vencidos();
    xcb_flush(c);
    if (x_->rota()) break;

    int espera = -1;
    if (!envios_.empty()) {
      auto primero = std::min_element(envios_.begin(), envios_.end(),
                                      [](const Envio& a, const Envio& b) { return a.plazo < b.plazo; })->plazo;
      espera = static_cast<int>(
          std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(primero - Reloj::now()).count()));
    }
    pollfd p[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {aviso_.fd(), POLLIN, 0}};
    ::poll(p, 2, espera);
    if (p[1].revents & POLLIN) {
      std::uint64_t n;
      [[maybe_unused]] auto r = ::read(aviso_.fd(), &n, sizeof n);
    }
  }
  std::lock_guard l(m_);
  vivo_ = false;
  texto_.reset();
  cv_.notify_all();
}

// Owning needs a time from the server: appending nothing to a property of
// our window makes it send one.
void DuenoSeleccion::empezar_pedido() {
  std::optional<Pedido> p;
  {
    std::lock_guard l(m_);
    p = std::exchange(pedido_, std::nullopt);
  }
  if (!p) return;
  en_curso_ = std::move(p);
  xcb_change_property(x_->c(), XCB_PROP_MODE_APPEND, ventana_, x_->atomos().marca, XCB_ATOM_STRING, 8, 0, nullptr);
  ++marcas_pendientes_;
}

void DuenoSeleccion::tomar_seleccion(xcb_timestamp_t hora) {
  Pedido p = std::move(*en_curso_);
  en_curso_.reset();
  {
    std::lock_guard l(m_);
    if (p.numero <= abandonado_) return;  // its caller gave up waiting
  }
  xcb_connection_t* c = x_->c();
  xcb_set_selection_owner(c, ventana_, x_->atomos().clipboard, hora);
  Respuesta<xcb_get_selection_owner_reply_t> r(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, x_->atomos().clipboard), nullptr));
  bool logrado = r && r->owner == ventana_;
  std::lock_guard l(m_);
  if (logrado) {
    texto_ = p.texto;
    hora_posesion_ = hora;
  }
  ultimo_hecho_ = p.numero;
  ultimo_logrado_ = logrado;
  cv_.notify_all();
}

void DuenoSeleccion::atender(const xcb_generic_event_t* e) {
  const Atomos& a = x_->atomos();
  switch (tipo_evento(e)) {
    case XCB_PROPERTY_NOTIFY: {
      auto p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
      if (p->window == ventana_ && p->atom == a.marca) {
        // Only the answer to the latest append carries a fresh time.
        if (--marcas_pendientes_ == 0 && en_curso_) tomar_seleccion(p->time);
      } else if (p->state == XCB_PROPERTY_DELETE) {
        seguir_envio(p->window, p->atom);
      }
      break;
    }
    case XCB_SELECTION_REQUEST:
      contestar(reinterpret_cast<const xcb_selection_request_event_t*>(e));
      break;
    case XCB_SELECTION_CLEAR: {
      auto s = reinterpret_cast<const xcb_selection_clear_event_t*>(e);
      // A clear older than our latest taking belongs to an earlier turn.
      if (s->selection == a.clipboard && static_cast<std::int32_t>(s->time - hora_posesion_) >= 0) {
        std::lock_guard l(m_);
        texto_.reset();
      }
      break;
    }
    default: break;  // errors of requests to windows that went away
  }
}

void DuenoSeleccion::contestar(const xcb_selection_request_event_t* e) {
  xcb_connection_t* c = x_->c();
  const Atomos& a = x_->atomos();
  // Old clients name no property: the target then serves as one.
  xcb_atom_t propiedad = e->property == XCB_NONE ? e->target : e->property;
  std::shared_ptr<const std::string> texto;
  xcb_timestamp_t desde;
  {
    std::lock_guard l(m_);
    texto = texto_;
    desde = hora_posesion_;
  }
  bool vigente = e->time == XCB_CURRENT_TIME || static_cast<std::int32_t>(e->time - desde) >= 0;
  bool servido = false;
  if (texto && vigente && e->selection == a.clipboard && e->owner == ventana_) {
    if (e->target == a.targets) {
      xcb_atom_t lista[] = {a.targets, a.utf8};
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, propiedad, XCB_ATOM_ATOM, 32, std::size(lista),
                          lista);
      servido = true;
    } else if (e->target == a.utf8 && texto->size() <= trozo_) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, propiedad, a.utf8, 8,
                          static_cast<std::uint32_t>(texto->size()), texto->data());
      servido = true;
    } else if (e->target == a.utf8) {
      // Watch the requestor's deletions before announcing the steps.
      std::uint32_t mascara = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(c, e->requestor, XCB_CW_EVENT_MASK, &mascara);
      std::uint32_t largo = static_cast<std::uint32_t>(std::min<std::size_t>(texto->size(), UINT32_MAX));
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, propiedad, a.incr, 32, 1, &largo);
      std::erase_if(envios_, [&](const Envio& v) { return v.ventana == e->requestor && v.propiedad == propiedad; });
      envios_.push_back({e->requestor, propiedad, texto, 0, false, Reloj::now() + tiempos_.respuesta});
      servido = true;
    }
  }
  xcb_selection_notify_event_t aviso{};
  aviso.response_type = XCB_SELECTION_NOTIFY;
  aviso.time = e->time;
  aviso.requestor = e->requestor;
  aviso.selection = e->selection;
  aviso.target = e->target;
  aviso.property = servido ? propiedad : XCB_NONE;
  char crudo[32] = {};
  std::memcpy(crudo, &aviso, sizeof aviso);
  xcb_send_event(c, 0, e->requestor, XCB_EVENT_MASK_NO_EVENT, crudo);
}

void DuenoSeleccion::seguir_envio(xcb_window_t ventana, xcb_atom_t propiedad) {
  auto v = std::find_if(envios_.begin(), envios_.end(),
                        [&](const Envio& x) { return x.ventana == ventana && x.propiedad == propiedad; });
  if (v == envios_.end()) return;
  xcb_connection_t* c = x_->c();
  if (v->terminado) {
    envios_.erase(v);
  } else {
    std::size_t n = std::min(trozo_, v->texto->size() - v->hecho);
    // The step after the last text is empty: that ends the transfer.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, ventana, propiedad, x_->atomos().utf8, 8,
                        static_cast<std::uint32_t>(n), v->texto->data() + v->hecho);
    v->hecho += n;
    v->terminado = n == 0;
    v->plazo = Reloj::now() + tiempos_.respuesta;
    if (!v->terminado) return;
    envios_.erase(v);
  }
  bool otro = std::any_of(envios_.begin(), envios_.end(), [&](const Envio& x) { return x.ventana == ventana; });
  if (!otro) {
    std::uint32_t nada = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c, ventana, XCB_CW_EVENT_MASK, &nada);
  }
}

// A requestor that stops taking steps is dropped, with its copy of the text.
void DuenoSeleccion::olvidar_envios_vencidos() {
  auto ahora = Reloj::now();
  std::erase_if(envios_, [&](const Envio& v) { return v.plazo <= ahora; });
}

}  // namespace nucleo::x11
