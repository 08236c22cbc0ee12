#include "ventana/puente.hpp"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "comandos/mensaje_pagina.hpp"
#include "extension/acuerdo.hpp"

namespace app {

namespace {

using extension::LARGO_PREFIJO;
constexpr const char* MENSAJE_EXTENSION = extension::MENSAJE_CUADROS;
constexpr char ARCHIVO_EXTENSION[] = "libvurno_extension.so";
// Messages on their way to the page at once: enough to keep its reader
// busy; the backlog of a slow page stays in the frame bound, which drops
// what is stale. The extension answers one byte per message it delivered.
constexpr unsigned EN_VUELO_MAXIMO = 8;
constexpr int BUFFER_SOCKET = 1 << 20;

void prefijo_de(std::size_t largo, unsigned char* p) {
  const auto n = static_cast<std::uint32_t>(largo);
  p[0] = n & 0xff, p[1] = (n >> 8) & 0xff, p[2] = (n >> 16) & 0xff, p[3] = (n >> 24) & 0xff;
}

std::string contestacion_json(const Contestacion& c) {
  Json j = Json::object();
  j[c.exito ? "ok" : "error"] = c.valor;
  // Peer and file texts may hold invalid UTF-8: replaced, never thrown on.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void terminar_con_estado(WebKitURISchemeRequest* pedido, int estado, GBytes* cuerpo) {
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(cuerpo);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(g_bytes_get_size(cuerpo)));
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(estado), nullptr);
  webkit_uri_scheme_response_set_content_type(r, "application/octet-stream");
  SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(cabeceras, "Content-Type", "application/octet-stream");
  soup_message_headers_append(cabeceras, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(r, cabeceras);
  webkit_uri_scheme_request_finish_with_response(pedido, r);
  g_object_unref(r);
  g_object_unref(flujo);
}

}  // namespace

class Puente::CanalWeb : public CanalPagina {
 public:
  CanalWeb(Puente& puente, std::uint64_t id, TipoCanal tipo)
      : puente_(puente), id_(id), tipo_(tipo), cola_([this] {
          std::function<void()> f;
          {
            std::lock_guard l(m_clave_);
            f = pedir_clave_;
          }
          if (f) f();
        }) {}

  ~CanalWeb() override {
    soltar_socket();
    if (pedido_) {
      // Only reached on the main thread (the map holds the last reference
      // of a channel whose request is parked).
      GBytes* vacio = g_bytes_new(nullptr, 0);
      terminar_con_estado(pedido_, 410, vacio);
      g_bytes_unref(vacio);
      g_object_unref(pedido_);
    }
  }

  bool enviar(std::string json) override {
    std::lock_guard l(puente_.m_);
    if (cerrado_ || lleno_ || tipo_ != TipoCanal::Json) return false;
    // Counted until the page has run the message: neither this queue nor
    // the engine's grows past the bound behind a page that does not keep up.
    const std::size_t largo = json.size();
    if (largo > puente_.json_en_camino_maximo_ - en_camino_->load()) {
      lleno_ = true;
      return false;
    }
    *en_camino_ += largo;
    double n = static_cast<double>(siguiente_++);
    double id = static_cast<double>(id_);
    puente_.poner_pendiente([p = &puente_, id, n, json = std::move(json), en_camino = en_camino_, largo] {
      GVariantDict d;
      g_variant_dict_init(&d, nullptr);
      g_variant_dict_insert(&d, "canal", "d", id);
      g_variant_dict_insert(&d, "n", "d", n);
      g_variant_dict_insert(&d, "texto", "s", json.c_str());
      p->llamar_pagina("window.__vurno && window.__vurno.mensaje(canal, n, texto);", g_variant_dict_end(&d),
                       [en_camino, largo] { *en_camino -= largo; });
    });
    return true;
  }

  bool lleno() const override {
    std::lock_guard l(puente_.m_);
    return lleno_;
  }

  bool enviar_bytes(nucleo::Bytes mensaje) override {
    {
      std::lock_guard l(puente_.m_);
      if (cerrado_ || tipo_ != TipoCanal::Binario) return false;
    }
    if (!cola_.poner(std::move(mensaje))) return false;
    if (!puente_.aviso_binario_.exchange(true)) {
      puente_.en_principal([p = &puente_] { p->atender_binarios(); });
    }
    return true;
  }

  void al_pedir_clave(std::function<void()> pedir) override {
    std::lock_guard l(m_clave_);
    pedir_clave_ = std::move(pedir);
  }

  // Main thread.
  void cerrar() {
    {
      std::lock_guard l(puente_.m_);
      cerrado_ = true;
    }
    cola_.cerrar();
    soltar_socket();
    if (pedido_) {
      GBytes* vacio = g_bytes_new(nullptr, 0);
      terminar_con_estado(pedido_, 410, vacio);
      g_bytes_unref(vacio);
      g_object_unref(pedido_);
      pedido_ = nullptr;
    }
  }

  // Main thread, once the page's side is known: messages go down `fd` (the
  // extension reads the other end), or, with -1, answer the page's fetches.
  void abierto(int fd) {
    fd_ = fd;
    modo_ = fd >= 0 ? Modo::Socket : Modo::Pedidos;
    atender();
  }

  // Main thread: hands the page what is waiting.
  void atender() {
    if (modo_ == Modo::Socket) {
      escribir();
      return;
    }
    if (modo_ != Modo::Pedidos || !pedido_) return;
    std::string cuerpo;
    while (auto m = cola_.tomar(std::chrono::milliseconds(0))) {
      unsigned char prefijo[LARGO_PREFIJO];
      prefijo_de(m->size(), prefijo);
      cuerpo.append(reinterpret_cast<const char*>(prefijo), LARGO_PREFIJO);
      cuerpo.append(reinterpret_cast<const char*>(m->data()), m->size());
    }
    if (cuerpo.empty()) return;
    auto* texto = new std::string(std::move(cuerpo));
    GBytes* b = g_bytes_new_with_free_func(
        texto->data(), texto->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, texto);
    terminar_con_estado(pedido_, 200, b);
    g_bytes_unref(b);
    g_object_unref(pedido_);
    pedido_ = nullptr;
  }

  // Main thread: a new request of the page; an older one still parked is
  // answered empty (the page simply asks again).
  void aparcar(WebKitURISchemeRequest* pedido) {
    if (pedido_) {
      GBytes* vacio = g_bytes_new(nullptr, 0);
      terminar_con_estado(pedido_, 200, vacio);
      g_bytes_unref(vacio);
      g_object_unref(pedido_);
    }
    pedido_ = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(pedido));
    atender();
  }

  TipoCanal tipo() const { return tipo_; }

 private:
  friend class Puente;
  enum class Modo { Esperando, Socket, Pedidos };

  // Main thread: as much as the socket takes, each message straight from
  // the bound (length and bytes in one write, no copy); the rest waits for
  // the socket to drain.
  void escribir() {
    while (fd_ >= 0) {
      if (!saliente_) {
        if (en_vuelo_ >= EN_VUELO_MAXIMO && !leer_acuses()) return;
        saliente_ = cola_.tomar(std::chrono::milliseconds(0));
        if (!saliente_) return;
        ++en_vuelo_;
        prefijo_de(saliente_->size(), prefijo_);
        hecho_ = 0;
      }
      iovec partes[2];
      std::size_t cuantas = 0;
      if (hecho_ < LARGO_PREFIJO) partes[cuantas++] = {prefijo_ + hecho_, LARGO_PREFIJO - hecho_};
      const std::size_t desde = hecho_ > LARGO_PREFIJO ? hecho_ - LARGO_PREFIJO : 0;
      partes[cuantas++] = {saliente_->data() + desde, saliente_->size() - desde};
      msghdr h{};
      h.msg_iov = partes;
      h.msg_iovlen = cuantas;
      ssize_t k = ::sendmsg(fd_, &h, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (k < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          vigilar();
        } else {
          // The page's side is gone: what comes next is dropped.
          cola_.cerrar();
          soltar_socket();
        }
        return;
      }
      hecho_ += static_cast<std::size_t>(k);
      if (hecho_ == LARGO_PREFIJO + saliente_->size()) saliente_.reset();
    }
  }

  // The extension's answers so far. Read only when they would let another
  // message go: otherwise they wait in the socket, and the window is not
  // woken for each. false: none yet (a watch wakes the writer when one
  // comes) or the page's side is gone.
  bool leer_acuses() {
    unsigned char b[256];
    for (;;) {
      ssize_t k = ::recv(fd_, b, sizeof b, MSG_DONTWAIT);
      if (k > 0) {
        en_vuelo_ -= std::min<unsigned>(en_vuelo_, static_cast<unsigned>(k));
        continue;
      }
      if (k < 0 && errno == EINTR) continue;
      if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // The page's side is gone: what comes next is dropped.
      cola_.cerrar();
      soltar_socket();
      return false;
    }
    if (en_vuelo_ < EN_VUELO_MAXIMO) return true;
    esperar_socket<&CanalWeb::acuses_>(G_IO_IN);
    return false;
  }

  void vigilar() { esperar_socket<&CanalWeb::vigia_>(G_IO_OUT); }

  // Writing goes on once the socket is ready for `condicion`; `fuente`
  // holds the one watch of that kind.
  template <guint CanalWeb::*fuente>
  void esperar_socket(GIOCondition condicion) {
    if (this->*fuente) return;
    this->*fuente = g_unix_fd_add(
        fd_, static_cast<GIOCondition>(condicion | G_IO_ERR | G_IO_HUP),
        [](int, GIOCondition, gpointer p) -> gboolean {
          auto* c = static_cast<CanalWeb*>(p);
          c->*fuente = 0;
          c->escribir();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void soltar_socket() {
    if (vigia_) g_source_remove(vigia_);
    vigia_ = 0;
    if (acuses_) g_source_remove(acuses_);
    acuses_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    saliente_.reset();
  }

  Puente& puente_;
  std::uint64_t id_;
  TipoCanal tipo_;
  bool cerrado_ = false;         // under puente_.m_
  bool lleno_ = false;           // under puente_.m_
  // JSON bytes not yet run by the page; shared with the calls in flight.
  std::shared_ptr<std::atomic<std::size_t>> en_camino_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::uint64_t siguiente_ = 0;  // under puente_.m_
  nucleo::ColaCuadros cola_;
  std::mutex m_clave_;
  std::function<void()> pedir_clave_;
  // Main thread only from here on.
  WebKitURISchemeRequest* pedido_ = nullptr;
  Modo modo_ = Modo::Esperando;
  int fd_ = -1;
  guint vigia_ = 0;   // waits for room in the socket
  guint acuses_ = 0;  // waits for the extension's answers
  unsigned en_vuelo_ = 0;
  std::optional<nucleo::Bytes> saliente_;  // being written, `hecho_` bytes out
  unsigned char prefijo_[LARGO_PREFIJO] = {};
  std::size_t hecho_ = 0;
};

Puente::Puente(WebKitWebView* vista, std::size_t json_en_camino_maximo)
    : vista_(vista), json_en_camino_maximo_(json_en_camino_maximo), cancelar_(g_cancellable_new()) {}

Puente::~Puente() {
  g_cancellable_cancel(cancelar_);
  g_object_unref(cancelar_);
}

void Puente::preparar_contexto(WebKitWebContext* contexto) {
  std::vector<std::string> lugares;
  if (gchar* programa = g_file_read_link("/proc/self/exe", nullptr)) {
    gchar* dir = g_path_get_dirname(programa);
    lugares.push_back(std::string(dir) + "/extension_web");
    g_free(dir);
    g_free(programa);
  }
#ifdef VURNO_DIR_EXTENSION
  lugares.push_back(VURNO_DIR_EXTENSION);
#endif
  for (const auto& dir : lugares) {
    if (g_file_test((dir + "/" + ARCHIVO_EXTENSION).c_str(), G_FILE_TEST_IS_REGULAR)) {
      webkit_web_context_set_web_extensions_directory(contexto, dir.c_str());
      return;
    }
  }
}

void Puente::en_principal(std::function<void()> accion) {
  std::lock_guard l(m_);
  poner_pendiente(std::move(accion));
}

void Puente::poner_pendiente(std::function<void()> accion) {
  pendientes_.push_back(std::move(accion));
  if (!programado_) {
    programado_ = true;
    g_idle_add(
        [](gpointer p) -> gboolean {
          static_cast<Puente*>(p)->drenar();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void Puente::drenar() {
  std::deque<std::function<void()>> lote;
  {
    std::lock_guard l(m_);
    lote.swap(pendientes_);
    programado_ = false;
  }
  for (auto& f : lote) f();
}

void Puente::llamar_pagina(const char* cuerpo, GVariant* argumentos, std::function<void()> hecho) {
  // The values travel as arguments, never inside the script text.
  if (!hecho) {
    webkit_web_view_call_async_javascript_function(vista_, cuerpo, -1, argumentos, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
    return;
  }
  webkit_web_view_call_async_javascript_function(
      vista_, cuerpo, -1, argumentos, nullptr, nullptr, nullptr,
      [](GObject* vista, GAsyncResult* r, gpointer p) {
        std::unique_ptr<std::function<void()>> hecho(static_cast<std::function<void()>*>(p));
        GError* error = nullptr;
        if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(vista), r, &error))
          g_object_unref(v);
        if (error) g_error_free(error);
        (*hecho)();
      },
      new std::function<void()>(std::move(hecho)));
}

void Puente::emitir(const std::string& nombre, const std::string& carga_json) {
  en_principal([this, nombre, carga_json] {
    GVariantDict d;
    g_variant_dict_init(&d, nullptr);
    g_variant_dict_insert(&d, "nombre", "s", nombre.c_str());
    g_variant_dict_insert(&d, "carga", "s", carga_json.c_str());
    llamar_pagina("window.__vurno && window.__vurno.evento(nombre, carga);", g_variant_dict_end(&d));
  });
}

void Puente::marcar_canales(Json& valor) const {
  if (valor.is_object()) {
    auto it = valor.find("__canal__");
    if (it != valor.end() && it->is_number_unsigned()) {
      valor["__generacion__"] = generacion_;
      return;
    }
    for (auto& [k, v] : valor.items()) marcar_canales(v);
  } else if (valor.is_array()) {
    for (auto& v : valor) marcar_canales(v);
  }
}

std::shared_ptr<CanalPagina> Puente::canal(const Json& argumento, TipoCanal tipo) {
  if (!argumento.is_object()) return nullptr;
  auto id = argumento.find("__canal__");
  auto gen = argumento.find("__generacion__");
  if (id == argumento.end() || gen == argumento.end() || !id->is_number_unsigned() || !gen->is_number_unsigned())
    return nullptr;
  std::uint64_t n = id->get<std::uint64_t>();
  bool abrir_binario = false;
  std::shared_ptr<CanalWeb> c;
  {
    std::lock_guard l(m_);
    // A channel of a page that has been replaced names nothing.
    if (gen->get<std::uint64_t>() != generacion_) return nullptr;
    auto it = canales_.find(n);
    if (it != canales_.end()) {
      if (it->second->tipo() != tipo) return nullptr;
      return it->second;
    }
    c = std::make_shared<CanalWeb>(*this, n, tipo);
    if (cerrados_.count(n)) {
      // The page dropped it: sends are ignored.
      c->cerrado_ = true;
      return c;
    }
    canales_[n] = c;
    abrir_binario = tipo == TipoCanal::Binario;
  }
  if (abrir_binario) en_principal([this, n, gen = gen->get<std::uint64_t>()] { this->abrir_binario(n, gen); });
  return c;
}

namespace {

struct EsperaExtension {
  Puente* puente;
  std::uint64_t canal, generacion;
  int fd;
};

}  // namespace

// Main thread: offers the web process's extension one end of a socket; its
// answer decides the channel's way (none: the page fetches).
void Puente::abrir_binario(std::uint64_t n, std::uint64_t generacion) {
  {
    std::lock_guard l(m_);
    if (generacion != generacion_) return;
  }
  int par[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par) != 0) {
    binario_abierto(n, generacion, -1);
    return;
  }
  int buffer = BUFFER_SOCKET;
  ::setsockopt(par[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  GUnixFDList* lista = g_unix_fd_list_new_from_array(&par[1], 1);  // owns par[1] from here
  WebKitUserMessage* m =
      webkit_user_message_new_with_fd_list(MENSAJE_EXTENSION, g_variant_new("(d)", static_cast<double>(n)), lista);
  g_object_unref(lista);
  webkit_web_view_send_message_to_page(
      vista_, m, cancelar_,
      [](GObject* vista, GAsyncResult* r, gpointer p) {
        std::unique_ptr<EsperaExtension> e(static_cast<EsperaExtension*>(p));
        GError* error = nullptr;
        WebKitUserMessage* respuesta = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(vista), r, &error);
        const bool cancelado = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) g_error_free(error);
        if (respuesta) g_object_unref(respuesta);
        if (cancelado || !respuesta) {
          ::close(e->fd);
          e->fd = -1;
        }
        // Cancelled: the bridge is gone.
        if (!cancelado) e->puente->binario_abierto(e->canal, e->generacion, e->fd);
      },
      new EsperaExtension{this, n, generacion, par[0]});
}

void Puente::binario_abierto(std::uint64_t n, std::uint64_t generacion, int fd) {
  std::shared_ptr<CanalWeb> c;
  {
    std::lock_guard l(m_);
    if (generacion == generacion_) {
      auto it = canales_.find(n);
      if (it != canales_.end()) c = it->second;
    }
  }
  if (!c) {
    if (fd >= 0) ::close(fd);
    return;
  }
  GVariantDict d;
  g_variant_dict_init(&d, nullptr);
  g_variant_dict_insert(&d, "canal", "d", static_cast<double>(n));
  // Numbers and texts only cross as arguments.
  g_variant_dict_insert(&d, "nativo", "d", fd >= 0 ? 1.0 : 0.0);
  llamar_pagina("window.__vurno && window.__vurno.abrirBinario(canal, nativo === 1);", g_variant_dict_end(&d));
  c->abierto(fd);
}

void Puente::atender_binarios() {
  aviso_binario_.store(false);
  std::vector<std::shared_ptr<CanalWeb>> lista;
  {
    std::lock_guard l(m_);
    for (auto& [n, c] : canales_)
      if (c->tipo() == TipoCanal::Binario) lista.push_back(c);
  }
  for (auto& c : lista) c->atender();
}

void Puente::pedido_canal(WebKitURISchemeRequest* pedido, std::string_view resto) {
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(resto.data(), resto.data() + resto.size(), n);
  std::shared_ptr<CanalWeb> c;
  if (ec == std::errc() && p == resto.data() + resto.size()) {
    std::lock_guard l(m_);
    auto it = canales_.find(n);
    if (it != canales_.end() && it->second->tipo() == TipoCanal::Binario) c = it->second;
  }
  if (!c) {
    GBytes* vacio = g_bytes_new(nullptr, 0);
    terminar_con_estado(pedido, 410, vacio);
    g_bytes_unref(vacio);
    return;
  }
  c->aparcar(pedido);
}

void Puente::reiniciar() {
  std::map<std::uint64_t, std::shared_ptr<CanalWeb>> viejos;
  {
    std::lock_guard l(m_);
    ++generacion_;
    viejos.swap(canales_);
    cerrados_.clear();
  }
  for (auto& [n, c] : viejos) c->cerrar();
}

void Puente::recibir(const std::string& texto, Respuesta respuesta) {
  auto leido = leer_mensaje_pagina(texto);
  if (!leido) {
    respuesta.fallar(leido.error());
    return;
  }
  Json m = std::move(*leido);
  if (!m.is_object() || !m.contains("tipo") || !m["tipo"].is_string()) {
    respuesta.fallar("La página mandó un mensaje sin tipo.");
    return;
  }
  const std::string tipo = m["tipo"];
  if (tipo == "comando") {
    if (!m.contains("nombre") || !m["nombre"].is_string()) {
      respuesta.fallar("La página llamó a un comando sin nombre.");
      return;
    }
    Llamada llamada;
    llamada.nombre = m["nombre"];
    if (m.contains("argumentos")) llamada.argumentos = std::move(m["argumentos"]);
    if (!llamada.argumentos.is_object()) {
      respuesta.fallar("Los argumentos del comando " + llamada.nombre + " no son un objeto.");
      return;
    }
    marcar_canales(llamada.argumentos);
    llamada.respuesta = respuesta;
    if (!comando_ || !comando_(llamada)) {
      respuesta.fallar("El comando " + llamada.nombre + " no existe.");
    }
    return;
  }
  if (tipo == "ventana") {
    std::string op = m.contains("op") && m["op"].is_string() ? m["op"].get<std::string>() : "";
    Json args = m.contains("argumentos") ? m["argumentos"] : Json::object();
    if (operar_ventana_) {
      operar_ventana_(op, args, respuesta);
    } else {
      respuesta.fallar("La ventana no permite «" + op + "».");
    }
    return;
  }
  if (tipo == "cerrar") {
    std::shared_ptr<CanalWeb> c;
    if (m.contains("canal") && m["canal"].is_number_unsigned()) {
      std::lock_guard l(m_);
      auto it = canales_.find(m["canal"].get<std::uint64_t>());
      cerrados_.insert(m["canal"].get<std::uint64_t>());
      if (it != canales_.end()) {
        c = it->second;
        canales_.erase(it);
      }
    }
    if (c) c->cerrar();
    respuesta.responder(nullptr);
    return;
  }
  respuesta.fallar("La página mandó un mensaje de tipo desconocido.");
}

Respuesta respuesta_web(Puente& puente, WebKitScriptMessageReply* reply, JSCContext* contexto) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(contexto);
  return Respuesta([&puente, reply, contexto](Contestacion c) {
    std::string texto = contestacion_json(c);
    puente.en_principal([reply, contexto, texto = std::move(texto)] {
      JSCValue* v = jsc_value_new_string(contexto, texto.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(contexto);
    });
  });
}

}  // namespace app
