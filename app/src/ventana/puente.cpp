#include "ventana/puente.hpp"

#include <charconv>
#include <cstring>

#include "comandos/mensaje_pagina.hpp"

namespace app {

namespace {

constexpr std::size_t LARGO_PREFIJO = 4;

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
    if (cerrado_ || tipo_ != TipoCanal::Json) return false;
    double n = static_cast<double>(siguiente_++);
    double id = static_cast<double>(id_);
    puente_.poner_pendiente([p = &puente_, id, n, json = std::move(json)] {
      GVariantDict d;
      g_variant_dict_init(&d, nullptr);
      g_variant_dict_insert(&d, "canal", "d", id);
      g_variant_dict_insert(&d, "n", "d", n);
      g_variant_dict_insert(&d, "texto", "s", json.c_str());
      p->llamar_pagina("window.__vurno && window.__vurno.mensaje(canal, n, texto);", g_variant_dict_end(&d));
    });
    return true;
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
    if (pedido_) {
      GBytes* vacio = g_bytes_new(nullptr, 0);
      terminar_con_estado(pedido_, 410, vacio);
      g_bytes_unref(vacio);
      g_object_unref(pedido_);
      pedido_ = nullptr;
    }
  }

  // Main thread: answers a parked request with what is waiting.
  void atender() {
    if (!pedido_) return;
    std::string cuerpo;
    while (auto m = cola_.tomar(std::chrono::milliseconds(0))) {
      std::uint32_t n = static_cast<std::uint32_t>(m->size());
      char prefijo[LARGO_PREFIJO] = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                                     static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
      cuerpo.append(prefijo, LARGO_PREFIJO);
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
  Puente& puente_;
  std::uint64_t id_;
  TipoCanal tipo_;
  bool cerrado_ = false;         // under puente_.m_
  std::uint64_t siguiente_ = 0;  // under puente_.m_
  nucleo::ColaCuadros cola_;
  std::mutex m_clave_;
  std::function<void()> pedir_clave_;
  WebKitURISchemeRequest* pedido_ = nullptr;  // main thread only
};

Puente::Puente(WebKitWebView* vista) : vista_(vista) {}

Puente::~Puente() = default;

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

void Puente::llamar_pagina(const char* cuerpo, GVariant* argumentos) {
  // The values travel as arguments, never inside the script text.
  webkit_web_view_call_async_javascript_function(vista_, cuerpo, -1, argumentos, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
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
  if (abrir_binario) {
    en_principal([this, n, gen = gen->get<std::uint64_t>()] {
      {
        std::lock_guard l(m_);
        if (gen != generacion_) return;
      }
      GVariantDict d;
      g_variant_dict_init(&d, nullptr);
      g_variant_dict_insert(&d, "canal", "d", static_cast<double>(n));
      llamar_pagina("window.__vurno && window.__vurno.abrirBinario(canal);", g_variant_dict_end(&d));
    });
  }
  return c;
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
