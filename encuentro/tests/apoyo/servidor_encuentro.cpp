#include "apoyo/servidor_encuentro.hpp"

#include <openssl/ssl.h>
#include <pthread.h>

#include <deque>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "texto/hex.hpp"

namespace prueba {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kEtiqueta = "VURNO/4 ";

using Hecho = std::function<void(error_code)>;
using Leido = std::function<void(error_code, TipoTrama, std::string)>;

std::vector<std::string> partir(const std::string& texto) {
  std::vector<std::string> campos;
  std::size_t inicio = 0;
  for (;;) {
    auto espacio = texto.find(' ', inicio);
    campos.push_back(texto.substr(inicio, espacio - inicio));
    if (espacio == std::string::npos) return campos;
    inicio = espacio + 1;
  }
}

std::optional<std::uint64_t> numero(const std::string& t) {
  if (t.empty() || t.size() > 19 || t.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(t);
}

}  // namespace

// One accepted connection, plain or TLS: reads whole messages, queues its
// writes so a push, a reply and relayed frames never overlap, and records
// every frame through the server.
class Tramo : public std::enable_shared_from_this<Tramo> {
 public:
  Tramo(ServidorEncuentro::Impl& servidor, std::uint64_t numero) : servidor_(servidor), numero_(numero) {}
  virtual ~Tramo() = default;

  std::uint64_t numero() const { return numero_; }
  virtual void arrancar() = 0;
  virtual void cortar() = 0;

  // Texto, Binario, Ping or Cierre, in the order queued.
  void enviar(TipoTrama tipo, std::string datos, Hecho hecho = {});
  void leer(Leido leido);

 protected:
  struct Envio {
    TipoTrama tipo;
    std::string datos;
    Hecho hecho;
  };
  virtual void escribir(const Envio& envio, Hecho hecho) = 0;
  virtual void leer_mensaje(beast::flat_buffer& bufer, std::function<void(error_code, bool)> leido) = 0;
  void anotar(Sentido sentido, TipoTrama tipo, std::string_view datos);
  void siguiente();

  ServidorEncuentro::Impl& servidor_;
  std::uint64_t numero_;
  std::deque<Envio> cola_;
  bool escribiendo_ = false;
  beast::flat_buffer bufer_;
};

struct ServidorEncuentro::Impl {
  struct Par {
    Union union_;
    std::shared_ptr<Tramo> llamador, anfitrion;
    std::size_t relevadas = 0;
    // Each direction reads its next message while the last ones are still
    // being written, up to this many; a pending cut keeps it to one at a
    // time, so the cut falls exactly after its count.
    std::size_t en_vuelo[2] = {0, 0};  // read from that side, not yet written to the other
    bool leyendo[2] = {false, false};
    std::size_t adelanto() const { return corte ? 1 : 2; }
    std::optional<std::pair<Lado, std::size_t>> corte;
    bool cortado[2] = {false, false};
    bool terminado = false;
  };
  struct Pendiente {
    std::shared_ptr<Tramo> llamador;
    std::unique_ptr<asio::steady_timer> plazo;
  };

  explicit Impl(OpcionesServidor o) : opciones(std::move(o)) {}

  // Declared first so it goes last: timers and sockets below need it.
  asio::io_context io{1};
  OpcionesServidor opciones;
  tcp::acceptor aceptor{io};
  std::optional<asio::ssl::context> tls;
  std::thread hilo;
  std::uint16_t puerto = 0;

  // Shared with the test thread.
  mutable std::mutex mutex;
  mutable std::condition_variable cambio;
  std::vector<Trama> tramas;
  std::vector<Union> uniones;
  std::vector<Conducta> conductas;
  std::map<std::uint64_t, std::array<std::uint8_t, 32>> altas;
  std::set<std::uint64_t> conectados;
  bool sin_mejora = false;
  std::string sni;

  // The server thread's own.
  std::uint64_t ultima_conexion = 0, ultima_llamada = 0;
  std::vector<std::weak_ptr<Tramo>> todos;
  std::vector<std::shared_ptr<tcp::socket>> retenidos;
  std::map<std::uint64_t, std::weak_ptr<Tramo>> registros;
  std::map<std::uint64_t, Pendiente> pendientes;
  std::weak_ptr<Par> ultimo_par;
  std::optional<std::pair<Lado, std::size_t>> corte_pendiente;

  void aceptar();
  void nueva(tcp::socket socket);
  void atender(const std::shared_ptr<Tramo>& t);
  void con_conducta(const std::shared_ptr<Tramo>& t, const std::string& palabra, std::function<void()> accion,
                    std::function<void()> despues);
  void drenar(const std::shared_ptr<Tramo>& t);
  void registrar(const std::shared_ptr<Tramo>& t, const std::vector<std::string>& campos);
  void escuchar_registro(const std::shared_ptr<Tramo>& t, std::uint64_t id);
  void consultar(const std::shared_ptr<Tramo>& t, const std::vector<std::string>& campos);
  void llamar(const std::shared_ptr<Tramo>& t, const std::vector<std::string>& campos);
  void atender_llamada(const std::shared_ptr<Tramo>& t, const std::vector<std::string>& campos);
  void unir(std::shared_ptr<Tramo> llamador, std::shared_ptr<Tramo> anfitrion, std::uint64_t numero);
  void relevar(const std::shared_ptr<Par>& par, Lado desde);
  void revisar_corte(const std::shared_ptr<Par>& par);
  void rechazar(const std::shared_ptr<Tramo>& t, const std::string& frase);
  void parar();

  void anotar(Trama trama) {
    {
      std::lock_guard l(mutex);
      tramas.push_back(std::move(trama));
    }
    cambio.notify_all();
  }
  std::optional<Conducta> tomar_conducta(const std::string& palabra) {
    std::lock_guard l(mutex);
    for (auto it = conductas.begin(); it != conductas.end(); ++it) {
      if (!it->palabra.empty() && it->palabra != palabra) continue;
      Conducta c = *it;
      if (it->veces > 0 && --it->veces == 0) conductas.erase(it);
      return c;
    }
    return std::nullopt;
  }
};

void Tramo::anotar(Sentido sentido, TipoTrama tipo, std::string_view datos) {
  // Relayed bytes are copied only for a test that keeps them.
  if (tipo == TipoTrama::Binario && !servidor_.opciones.guardar_relevo) datos = {};
  servidor_.anotar({numero_, sentido, tipo, std::string(datos)});
}

void Tramo::enviar(TipoTrama tipo, std::string datos, Hecho hecho) {
  cola_.push_back({tipo, std::move(datos), std::move(hecho)});
  if (!escribiendo_) siguiente();
}

void Tramo::siguiente() {
  if (cola_.empty()) {
    escribiendo_ = false;
    return;
  }
  escribiendo_ = true;
  anotar(Sentido::Salida, cola_.front().tipo, cola_.front().datos);
  escribir(cola_.front(), [self = shared_from_this()](error_code ec) {
    Hecho hecho = std::move(self->cola_.front().hecho);
    self->cola_.pop_front();
    if (hecho) hecho(ec);
    self->siguiente();
  });
}

void Tramo::leer(Leido leido) {
  leer_mensaje(bufer_, [self = shared_from_this(), leido = std::move(leido)](error_code ec, bool binario) {
    if (ec) {
      self->anotar(Sentido::Entrada, TipoTrama::Fin, {});
      return leido(ec, TipoTrama::Fin, {});
    }
    std::string datos = beast::buffers_to_string(self->bufer_.data());
    self->bufer_.clear();
    TipoTrama tipo = binario ? TipoTrama::Binario : TipoTrama::Texto;
    self->anotar(Sentido::Entrada, tipo, datos);
    leido(ec, tipo, std::move(datos));
  });
}

namespace {

template <class Ws>
class TramoWs : public Tramo {
  static constexpr bool kSegura = !std::is_same_v<Ws, websocket::stream<tcp::socket>>;

 public:
  TramoWs(ServidorEncuentro::Impl& servidor, std::uint64_t numero, std::unique_ptr<Ws> ws)
      : Tramo(servidor, numero), ws_(std::move(ws)) {}

  void arrancar() override {
    auto self = std::static_pointer_cast<TramoWs>(shared_from_this());
    ws_->control_callback([this](websocket::frame_type tipo, beast::string_view datos) {
      TipoTrama t = tipo == websocket::frame_type::ping   ? TipoTrama::Ping
                    : tipo == websocket::frame_type::pong ? TipoTrama::Pong
                                                          : TipoTrama::Cierre;
      anotar(Sentido::Entrada, t, std::string_view(datos.data(), datos.size()));
    });
    if constexpr (kSegura) {
      ws_->next_layer().async_handshake(asio::ssl::stream_base::server, [self](error_code ec) {
        if (!ec) self->aceptar_ws();
      });
    } else {
      aceptar_ws();
    }
  }

  void cortar() override {
    error_code ignorado;
    beast::get_lowest_layer(*ws_).shutdown(tcp::socket::shutdown_both, ignorado);
    beast::get_lowest_layer(*ws_).close(ignorado);
  }

 private:
  void aceptar_ws();

  void escribir(const Envio& envio, Hecho hecho) override {
    switch (envio.tipo) {
      case TipoTrama::Texto:
      case TipoTrama::Binario:
        ws_->text(envio.tipo == TipoTrama::Texto);
        ws_->async_write(asio::buffer(envio.datos), [hecho](error_code ec, std::size_t) { hecho(ec); });
        break;
      case TipoTrama::Ping: ws_->async_ping(websocket::ping_data(envio.datos.c_str()), hecho); break;
      case TipoTrama::Pong: ws_->async_pong(websocket::ping_data(envio.datos.c_str()), hecho); break;
      case TipoTrama::Cierre: ws_->async_close(websocket::close_code::normal, hecho); break;
      case TipoTrama::Fin: hecho({}); break;
    }
  }

  void leer_mensaje(beast::flat_buffer& bufer, std::function<void(error_code, bool)> leido) override {
    ws_->async_read(bufer, [this, self = shared_from_this(), leido = std::move(leido)](error_code ec, std::size_t) {
      leido(ec, ws_->got_binary());
    });
  }

  std::unique_ptr<Ws> ws_;
};

}  // namespace

template <class Ws>
void TramoWs<Ws>::aceptar_ws() {
  auto self = shared_from_this();
  ws_->async_accept([this, self](error_code ec) {
    if (!ec) servidor_.atender(self);
  });
}

void ServidorEncuentro::Impl::aceptar() {
  aceptor.async_accept([this](error_code ec, tcp::socket socket) {
    if (ec) return;  // closed at the end
    nueva(std::move(socket));
    aceptar();
  });
}

void ServidorEncuentro::Impl::nueva(tcp::socket socket) {
  {
    std::lock_guard l(mutex);
    if (sin_mejora) {
      retenidos.push_back(std::make_shared<tcp::socket>(std::move(socket)));
      return;
    }
  }
  // Relayed frames must not wait for the peer's delayed acknowledgements.
  error_code ignorado;
  socket.set_option(tcp::no_delay(true), ignorado);
  std::uint64_t n = ++ultima_conexion;
  std::shared_ptr<Tramo> t;
  if (tls) {
    using Ws = websocket::stream<beast::ssl_stream<tcp::socket>>;
    t = std::make_shared<TramoWs<Ws>>(*this, n, std::make_unique<Ws>(std::move(socket), *tls));
  } else {
    using Ws = websocket::stream<tcp::socket>;
    t = std::make_shared<TramoWs<Ws>>(*this, n, std::make_unique<Ws>(std::move(socket)));
  }
  todos.push_back(t);
  t->arrancar();
}

void ServidorEncuentro::Impl::atender(const std::shared_ptr<Tramo>& t) {
  t->leer([this, t](error_code ec, TipoTrama tipo, std::string texto) {
    if (ec) return;
    if (tipo != TipoTrama::Texto || texto.compare(0, kEtiqueta.size(), kEtiqueta) != 0) {
      return rechazar(t, "Falta la etiqueta VURNO/4.");
    }
    auto campos = partir(texto.substr(kEtiqueta.size()));
    std::string palabra = campos.front();
    campos.erase(campos.begin());
    con_conducta(
        t, palabra,
        [this, t, palabra, campos] {
          if (palabra == "REGISTRAR") return registrar(t, campos);
          if (palabra == "CONSULTAR") return consultar(t, campos);
          if (palabra == "LLAMAR") return llamar(t, campos);
          if (palabra == "ATENDER") return atender_llamada(t, campos);
          rechazar(t, "Petición desconocida.");
        },
        [this, t] { drenar(t); });
  });
}

void ServidorEncuentro::Impl::con_conducta(const std::shared_ptr<Tramo>& t, const std::string& palabra,
                                           std::function<void()> accion, std::function<void()> despues) {
  auto c = tomar_conducta(palabra);
  if (!c) return accion();
  auto seguir = [t, c = *c, accion = std::move(accion), despues = std::move(despues)] {
    if (c.ping_antes) t->enviar(TipoTrama::Ping, "");
    switch (c.final) {
      case Final::Responder:
        if (!c.respuesta) return accion();
        t->enviar(TipoTrama::Texto, *c.respuesta);
        return despues();
      case Final::Callar: return despues();
      case Final::Cerrar:
        t->enviar(TipoTrama::Cierre, "");
        return despues();
      case Final::Cortar: return t->cortar();
    }
  };
  if (c->demora.count() == 0) return seguir();
  auto plazo = std::make_shared<asio::steady_timer>(io, c->demora);
  plazo->async_wait([plazo, seguir](error_code ec) {
    if (!ec) seguir();
  });
}

// Served already: whatever else comes is recorded and left unanswered.
void ServidorEncuentro::Impl::drenar(const std::shared_ptr<Tramo>& t) {
  t->leer([this, t](error_code ec, TipoTrama, std::string) {
    if (!ec) drenar(t);
  });
}

void ServidorEncuentro::Impl::rechazar(const std::shared_ptr<Tramo>& t, const std::string& frase) {
  t->enviar(TipoTrama::Texto, "ERROR " + frase);
  drenar(t);
}

void ServidorEncuentro::Impl::registrar(const std::shared_ptr<Tramo>& t, const std::vector<std::string>& campos) {
  if (campos.size() < 2 || campos.size() > 3) return rechazar(t, "Petición mal formada.");
  auto id = numero(campos[0]);
  auto ficha = nucleo::leer_credencial_hex(campos[1]);
  bool valida;
  {
    std::lock_guard l(mutex);
    auto alta = id ? altas.find(*id) : altas.end();
    if (alta == altas.end() && id && ficha && opciones.alta_libre) alta = altas.emplace(*id, *ficha).first;
    valida = alta != altas.end() && ficha && alta->second == *ficha;
  }
  if (!valida) return rechazar(t, "Ese ID no está dado de alta con esa credencial.");
  if (auto anterior = registros[*id].lock(); anterior && anterior != t) anterior->enviar(TipoTrama::Cierre, "");
  registros[*id] = t;
  {
    std::lock_guard l(mutex);
    conectados.insert(*id);
  }
  cambio.notify_all();
  t->enviar(TipoTrama::Texto, "OK");
  escuchar_registro(t, *id);
}

void ServidorEncuentro::Impl::escuchar_registro(const std::shared_ptr<Tramo>& t, std::uint64_t id) {
  t->leer([this, t, id](error_code ec, TipoTrama tipo, std::string texto) {
    if (ec) {
      if (registros[id].lock() == t || registros[id].expired()) {
        registros.erase(id);
        {
          std::lock_guard l(mutex);
          conectados.erase(id);
        }
        cambio.notify_all();
      }
      return;
    }
    if (tipo == TipoTrama::Texto && (texto == "PING" || texto == "VURNO/4 PING")) {
      con_conducta(t, "PING", [t] { t->enviar(TipoTrama::Texto, "PONG"); }, [] {});
    }
    escuchar_registro(t, id);
  });
}

void ServidorEncuentro::Impl::consultar(const std::shared_ptr<Tramo>& t, const std::vector<std::string>& campos) {
  if (campos.size() != 1) return rechazar(t, "Petición mal formada.");
  std::string lista;
  std::set<std::uint64_t> vistos;
  std::istringstream piezas(campos[0]);
  for (std::string pieza; std::getline(piezas, pieza, ',');) {
    auto id = numero(pieza);
    std::lock_guard l(mutex);
    if (!id || !conectados.count(*id) || !vistos.insert(*id).second) continue;
    lista += (lista.empty() ? "" : ",") + pieza;
  }
  t->enviar(TipoTrama::Texto, lista.empty() ? "EN-LINEA" : "EN-LINEA " + lista);
  drenar(t);
}

void ServidorEncuentro::Impl::llamar(const std::shared_ptr<Tramo>& t, const std::vector<std::string>& campos) {
  if (campos.size() < 2 || campos.size() > 4 || campos[1].empty() || (campos.size() >= 3 && campos[2] != "desatendido") ||
      (campos.size() == 4 && campos[3].empty())) {
    return rechazar(t, "Petición mal formada.");
  }
  if (opciones.pase_valido && !opciones.pase_valido(campos[1])) {
    t->enviar(TipoTrama::Texto, "CUENTA " + opciones.frase_sin_pase);
    return drenar(t);
  }
  auto id = numero(campos[0]);
  auto anfitrion = id ? registros[*id].lock() : nullptr;
  if (!anfitrion) return rechazar(t, "Ese equipo no está conectado.");
  std::uint64_t n = ++ultima_llamada;
  std::string aviso = "LLAMADA " + std::to_string(n);
  if (campos.size() >= 3) aviso += " desatendido";
  if (campos.size() == 4) aviso += " " + campos[3];
  anfitrion->enviar(TipoTrama::Texto, aviso);
  auto plazo = std::make_unique<asio::steady_timer>(io, opciones.espera_atender);
  plazo->async_wait([this, n](error_code ec) {
    auto p = pendientes.find(n);
    if (ec || p == pendientes.end()) return;
    auto llamador = std::move(p->second.llamador);
    pendientes.erase(p);
    rechazar(llamador, "El equipo no contestó.");
  });
  pendientes[n] = {t, std::move(plazo)};
}

void ServidorEncuentro::Impl::atender_llamada(const std::shared_ptr<Tramo>& t, const std::vector<std::string>& campos) {
  auto n = campos.size() == 1 ? numero(campos[0]) : std::nullopt;
  auto p = n ? pendientes.find(*n) : pendientes.end();
  if (p == pendientes.end()) return rechazar(t, "Esa llamada ya no existe.");
  auto llamador = std::move(p->second.llamador);
  p->second.plazo->cancel();
  pendientes.erase(p);
  unir(std::move(llamador), t, *n);
}

void ServidorEncuentro::Impl::unir(std::shared_ptr<Tramo> llamador, std::shared_ptr<Tramo> anfitrion,
                                   std::uint64_t n) {
  auto par = std::make_shared<Par>();
  par->union_ = {n, llamador->numero(), anfitrion->numero()};
  par->llamador = std::move(llamador);
  par->anfitrion = std::move(anfitrion);
  par->corte = std::exchange(corte_pendiente, std::nullopt);
  ultimo_par = par;
  {
    std::lock_guard l(mutex);
    uniones.push_back(par->union_);
  }
  // Both sides hear the join before either side's first frame is passed on.
  std::string texto;
  {
    std::lock_guard l(mutex);
    texto = opciones.directo ? "UNIDOS DIRECTO" : "UNIDOS";
  }
  auto faltan = std::make_shared<int>(2);
  auto listo = [this, par, faltan](error_code) {
    if (--*faltan > 0) return;
    revisar_corte(par);
    relevar(par, Lado::Llamador);
    relevar(par, Lado::Anfitrion);
  };
  par->llamador->enviar(TipoTrama::Texto, texto, listo);
  par->anfitrion->enviar(TipoTrama::Texto, texto, listo);
}

// Each direction reads its next message while the last one is still being
// written, at most kAdelanto messages ahead; a pending cut keeps it to one
// at a time, so the cut falls exactly after its count.
void ServidorEncuentro::Impl::relevar(const std::shared_ptr<Par>& par, Lado desde) {
  auto& origen = desde == Lado::Llamador ? par->llamador : par->anfitrion;
  auto& destino = desde == Lado::Llamador ? par->anfitrion : par->llamador;
  int i_origen = static_cast<int>(desde), i_destino = 1 - i_origen;
  par->leyendo[i_origen] = true;
  origen->leer([this, par, desde, &destino, i_origen, i_destino](error_code ec, TipoTrama tipo, std::string datos) {
    par->leyendo[i_origen] = false;
    if (ec) {
      // A side that ends takes the other with it, unless it was cut on
      // purpose: then the other is left hanging.
      if (!par->terminado && !par->cortado[i_origen] && !par->cortado[i_destino]) {
        destino->enviar(TipoTrama::Cierre, "");
      }
      par->terminado = true;
      return;
    }
    if (par->cortado[i_destino] || par->terminado) return relevar(par, desde);
    ++par->en_vuelo[i_origen];
    destino->enviar(tipo, std::move(datos), [this, par, desde, i_origen](error_code) {
      ++par->relevadas;
      --par->en_vuelo[i_origen];
      revisar_corte(par);
      if (!par->leyendo[i_origen] && !par->terminado && par->en_vuelo[i_origen] < par->adelanto()) relevar(par, desde);
    });
    if (par->en_vuelo[i_origen] < par->adelanto()) relevar(par, desde);
  });
}

void ServidorEncuentro::Impl::revisar_corte(const std::shared_ptr<Par>& par) {
  if (!par->corte || par->relevadas < par->corte->second) return;
  Lado lado = par->corte->first;
  par->corte.reset();
  par->cortado[static_cast<int>(lado)] = true;
  (lado == Lado::Llamador ? par->llamador : par->anfitrion)->cortar();
}

void ServidorEncuentro::Impl::parar() {
  error_code ignorado;
  aceptor.close(ignorado);
  for (auto& s : retenidos) s->close(ignorado);
  for (auto& p : pendientes) p.second.plazo->cancel();
  for (auto& w : todos) {
    if (auto t = w.lock()) t->cortar();
  }
  io.stop();
}

ServidorEncuentro::ServidorEncuentro(OpcionesServidor opciones) : impl_(std::make_shared<Impl>(std::move(opciones))) {
  auto& s = *impl_;
  if (s.opciones.tls) {
    s.tls.emplace(asio::ssl::context::tls_server);
    s.tls->use_certificate_chain(asio::buffer(s.opciones.tls->certificado));
    s.tls->use_private_key(asio::buffer(s.opciones.tls->llave), asio::ssl::context::pem);
    SSL_CTX_set_tlsext_servername_arg(s.tls->native_handle(), &s);
    SSL_CTX_set_tlsext_servername_callback(s.tls->native_handle(), +[](SSL* ssl, int*, void* arg) -> int {
      auto* impl = static_cast<Impl*>(arg);
      const char* nombre = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
      std::lock_guard l(impl->mutex);
      impl->sni = nombre ? nombre : "";
      return SSL_TLSEXT_ERR_OK;
    });
  }
  tcp::endpoint donde(asio::ip::make_address(s.opciones.direccion), 0);
  s.aceptor.open(donde.protocol());
  s.aceptor.set_option(tcp::acceptor::reuse_address(true));
  s.aceptor.bind(donde);
  s.aceptor.listen();
  s.puerto = s.aceptor.local_endpoint().port();
  s.aceptar();
  s.hilo = std::thread([&s] {
    pthread_setname_np(pthread_self(), "prueba-servidor");
    s.io.run();
  });
}

ServidorEncuentro::~ServidorEncuentro() {
  auto& s = *impl_;
  asio::post(s.io, [&s] { s.parar(); });
  s.hilo.join();
  // The cut connections' aborted operations still hold them (a pending
  // WebSocket read keeps its stream alive): let those handlers run out.
  s.io.restart();
  for (int i = 0; i < 100 && s.io.poll() > 0; ++i) {
  }
  // Undone in the order that keeps every timer and socket before the context.
  s.pendientes.clear();
  s.registros.clear();
  s.retenidos.clear();
  s.todos.clear();
  s.corte_pendiente.reset();
}

std::uint16_t ServidorEncuentro::puerto() const { return impl_->puerto; }

std::string ServidorEncuentro::servidor() const {
  return impl_->opciones.tls ? "wss://localhost:" + std::to_string(impl_->puerto)
                             : impl_->opciones.direccion + ":" + std::to_string(impl_->puerto);
}

void ServidorEncuentro::dar_de_alta(const encuentro::Identidad& identidad) {
  std::lock_guard l(impl_->mutex);
  impl_->altas[identidad.id] = identidad.ficha;
}

void ServidorEncuentro::agregar_conducta(Conducta conducta) {
  std::lock_guard l(impl_->mutex);
  impl_->conductas.push_back(std::move(conducta));
}

void ServidorEncuentro::directo(bool activo) {
  std::lock_guard l(impl_->mutex);
  impl_->opciones.directo = activo;
}

void ServidorEncuentro::sin_mejora(bool activo) {
  std::lock_guard l(impl_->mutex);
  impl_->sin_mejora = activo;
}

void ServidorEncuentro::cortar_tramo(Lado lado, std::size_t tras_tramas) {
  auto impl = impl_;
  asio::post(impl->io, [impl, lado, tras_tramas] {
    auto par = impl->ultimo_par.lock();
    if (par && !par->terminado) {
      par->corte = {lado, tras_tramas};
      impl->revisar_corte(par);
    } else {
      impl->corte_pendiente = {lado, tras_tramas};
    }
  });
}

bool ServidorEncuentro::empujar(std::uint64_t id, const std::string& texto) {
  auto impl = impl_;
  std::promise<bool> hecho;
  auto futuro = hecho.get_future();
  asio::post(impl->io, [impl, id, texto, &hecho] {
    auto t = impl->registros.count(id) ? impl->registros[id].lock() : nullptr;
    if (t) t->enviar(TipoTrama::Texto, texto);
    hecho.set_value(t != nullptr);
  });
  return futuro.get();
}

std::vector<Trama> ServidorEncuentro::tramas() const {
  std::lock_guard l(impl_->mutex);
  return impl_->tramas;
}

std::vector<Union> ServidorEncuentro::uniones() const {
  std::lock_guard l(impl_->mutex);
  return impl_->uniones;
}

bool ServidorEncuentro::en_linea(std::uint64_t id) const {
  std::lock_guard l(impl_->mutex);
  return impl_->conectados.count(id) > 0;
}

bool ServidorEncuentro::esperar_en_linea(std::uint64_t id, bool en_linea, std::chrono::milliseconds limite) const {
  std::unique_lock l(impl_->mutex);
  return impl_->cambio.wait_for(l, limite, [&] { return (impl_->conectados.count(id) > 0) == en_linea; });
}

std::string ServidorEncuentro::ultimo_sni() const {
  std::lock_guard l(impl_->mutex);
  return impl_->sni;
}

bool ServidorEncuentro::esperar(const std::function<bool(const std::vector<Trama>&)>& condicion,
                                std::chrono::milliseconds limite) const {
  std::unique_lock l(impl_->mutex);
  return impl_->cambio.wait_for(l, limite, [&] { return condicion(impl_->tramas); });
}

std::vector<std::string> textos(const std::vector<Trama>& tramas, Sentido sentido) {
  std::vector<std::string> t;
  for (const auto& trama : tramas) {
    if (trama.sentido == sentido && trama.tipo == TipoTrama::Texto) t.push_back(trama.datos);
  }
  return t;
}

}  // namespace prueba
