#include "directa/tarea.hpp"

#include <array>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fcntl.h>
#include <sodium.h>

#include "directa/tls.hpp"

namespace encuentro::directa {

namespace asio = boost::asio;
using asio::ip::udp;
using boost::system::error_code;

namespace {

constexpr std::uint8_t LLAVE_ACEPTADA = 0x01;
constexpr std::uint64_t CODIGO_LLAVE = 1;
constexpr std::string_view RAZON_LLAVE = "llave";
constexpr std::uint64_t CODIGO_SIN_ERROR = 0;

auto sin_excepcion(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

struct DirectaPreparada {
  Candidatos candidatos;
  std::shared_ptr<const ConfigTls> servidor;  // host only
  udp::socket socket;
};

// The bridge's link. The hand-over happens at most once, and never after
// the bridge stopped the task, whichever thread gets there first.
class Entrega {
 public:
  explicit Entrega(EnlacePuente puente) : puente_(std::move(puente)) {}
  void enviar_texto(std::string texto) { puente_.enviar_texto(std::move(texto)); }
  // The stream, or none when the task ended without one. false: the bridge
  // stopped the task or is gone.
  bool entregar(std::optional<PasoDirecto> paso) {
    {
      std::lock_guard l(m_);
      if (cerrada_) return false;
      cerrada_ = true;
    }
    return puente_.entregar(std::move(paso));
  }
  void cerrar() {
    std::lock_guard l(m_);
    cerrada_ = true;
  }

 private:
  EnlacePuente puente_;
  std::mutex m_;
  bool cerrada_ = false;
};

// Everything the task and its helpers share; touched only on `strand`.
// `aviso` wakes the task whenever something it waits for happened.
struct Estado {
  Estado(asio::any_io_executor ex, EnlacePuente enlace, TiemposDirecta t)
      : red(ex),
        strand(asio::make_strand(ex)),
        aviso(strand),
        enlace(std::make_shared<Entrega>(std::move(enlace))),
        tiempos(std::move(t)) {}

  void despertar() { aviso.cancel(); }
  void detener() {
    if (detenido) return;
    detenido = true;
    if (socket) {
      error_code ec;
      socket->close(ec);
    }
    if (endpoint) endpoint->dejar_de_aceptar();
    cerrar_en_curso(nullptr);
    if (ganadora) ganadora->cerrar(CODIGO_SIN_ERROR, {});  // not handed over yet
    if (perforador) perforador->detener();
    despertar();
  }
  void cerrar_en_curso(const std::shared_ptr<ConexionQuic>& salvo) {
    for (auto& w : en_curso) {
      if (auto c = w.lock(); c && c != salvo) c->cerrar(CODIGO_SIN_ERROR, {});
    }
    en_curso.clear();
  }
  // Waits until `listo()` or the deadline (or a stop).
  template <class F>
  asio::awaitable<void> esperar(Reloj::time_point plazo, F listo) {
    while (!detenido && !listo() && Reloj::now() < plazo) {
      aviso.expires_at(plazo);
      error_code ec;
      co_await aviso.async_wait(sin_excepcion(ec));
    }
  }

  asio::any_io_executor red;
  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer aviso;
  std::shared_ptr<Entrega> enlace;
  TiemposDirecta tiempos;
  bool detenido = false;

  std::optional<std::string> texto_par;  // the peer's first "CANDIDATOS " text
  udp::socket* socket = nullptr;  // while the task owns it
  std::shared_ptr<EndpointQuic> endpoint;
  std::shared_ptr<Perforador> perforador;
  std::vector<std::weak_ptr<ConexionQuic>> en_curso;
  std::size_t intentos_vivos = 0;
  std::shared_ptr<ConexionQuic> ganadora;
  std::shared_ptr<FlujoQuic> flujo_ganador;
};

class Tarea final : public TareaDirecta {
 public:
  explicit Tarea(std::shared_ptr<Estado> e) : estado_(std::move(e)) {}
  ~Tarea() override { detener(); }
  void candidatos_del_otro(std::string texto) override {
    asio::post(estado_->strand, [e = estado_, texto = std::move(texto)]() mutable {
      if (e->texto_par) return;
      e->texto_par = std::move(texto);
      e->despertar();
    });
  }
  void detener() override {
    estado_->enlace->cerrar();
    asio::post(estado_->strand, [e = estado_] { e->detener(); });
  }

 private:
  std::shared_ptr<Estado> estado_;
};

// The punching stops on every way out of the attempt.
struct PerforacionAcotada {
  std::shared_ptr<Perforador> p;
  ~PerforacionAcotada() {
    if (p) p->detener();
  }
};

asio::awaitable<std::optional<DirectaPreparada>> preparar_directa(std::shared_ptr<Estado> e, bool es_anfitrion,
                                                                  bool remoto) {
  udp::socket socket(e->red);
  error_code ec;
  socket.open(udp::v4(), ec);
  if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), 0), ec);
  std::uint16_t puerto = 0;
  if (!ec) puerto = socket.local_endpoint(ec).port();
  if (ec) co_return std::nullopt;

  e->socket = &socket;
  const auto locales = candidatos_locales(remoto);
  std::vector<DireccionUdp> publicas;
  if (remoto) publicas = co_await consultar_stun(socket, Reloj::now() + e->tiempos.stun, e->tiempos.servidores_stun);
  e->socket = nullptr;
  if (e->detenido) co_return std::nullopt;

  DirectaPreparada p{{}, nullptr, std::move(socket)};
  p.candidatos.direcciones = unir_candidatos(locales, puerto, publicas);
  if (es_anfitrion) {
    auto servidor = preparar_servidor_directo();
    if (!servidor) co_return std::nullopt;
    p.candidatos.certificado = std::move(servidor->certificado);
    p.candidatos.llave = servidor->llave;
    p.servidor = std::move(servidor->servidor);
  }
  co_return p;
}

// --- viewer ---------------------------------------------------------------------

// One attempt: done when its QUIC handshake is; the first one wins.
asio::awaitable<void> conectar_quic(std::shared_ptr<Estado> e, std::shared_ptr<ConexionQuic> c) {
  error_code ec;
  co_await c->async_saludo(sin_excepcion(ec));
  if (!ec && !e->ganadora && !e->detenido) {
    e->ganadora = c;
  } else {
    c->cerrar(CODIGO_SIN_ERROR, {});
  }
  --e->intentos_vivos;
  e->despertar();
}

// All attempts start together, one per address a connection can start to.
void intentos_por_candidato(const std::shared_ptr<Estado>& e, const std::shared_ptr<const ConfigTls>& cliente,
                            const std::vector<DireccionUdp>& direcciones) {
  for (const auto& d : direcciones) {
    if (auto c = e->endpoint->conectar(d, cliente)) {
      e->en_curso.push_back(c);
      ++e->intentos_vivos;
      asio::co_spawn(e->strand, conectar_quic(e, c), asio::detached);
    }
  }
}

// Reads the host's one-byte answer; a host that never answers is given up
// after a while.
asio::awaitable<error_code> plazo_de_llave(std::shared_ptr<Estado> e, std::shared_ptr<ConexionQuic> conexion,
                                           std::shared_ptr<FlujoQuic> f) {
  auto leida = std::make_shared<bool>(false);
  asio::steady_timer vigia(e->strand, e->tiempos.plazo_llave);
  vigia.async_wait([conexion, leida](error_code ec) {
    if (!ec && !*leida) conexion->cerrar(CODIGO_SIN_ERROR, {});
  });
  std::array<std::uint8_t, 1> respuesta{};  // any value means yes
  error_code ec;
  co_await asio::async_read(*f, asio::buffer(respuesta), sin_excepcion(ec));
  *leida = true;
  vigia.cancel();
  co_return ec;
}

asio::awaitable<ResultadoDirecta> conectar_anfitrion(std::shared_ptr<Estado> e, const Candidatos& par,
                                                     Reloj::time_point plazo, std::shared_ptr<FlujoQuic>& flujo) {
  if (!par.certificado) co_return ResultadoDirecta::SinCertificado;
  auto cliente = preparar_cliente_directo(*par.certificado);
  if (!cliente) co_return ResultadoDirecta::FalloCliente;

  intentos_por_candidato(e, *cliente, par.direcciones);
  co_await e->esperar(plazo, [&] { return e->ganadora || e->intentos_vivos == 0; });
  auto ganadora = e->ganadora;
  e->cerrar_en_curso(ganadora);
  if (!ganadora || e->detenido) co_return ResultadoDirecta::SinConexion;

  error_code ec;
  auto f = co_await ganadora->async_abrir_flujo(sin_excepcion(ec));
  if (ec) co_return ResultadoDirecta::FalloLlave;
  co_await asio::async_write(*f, asio::buffer(par.llave.bytes), sin_excepcion(ec));
  if (ec) co_return ResultadoDirecta::FalloLlave;

  ec = co_await plazo_de_llave(e, ganadora, f);
  if (ec || e->detenido) co_return ResultadoDirecta::FalloLlave;
  flujo = std::move(f);
  co_return ResultadoDirecta::Entregado;
}

// --- host -----------------------------------------------------------------------

asio::awaitable<void> atender(std::shared_ptr<Estado> e, std::shared_ptr<ConexionQuic> c, LlaveDirecta llave) {
  std::weak_ptr<ConexionQuic> debil = c;
  asio::steady_timer vigia(e->strand, e->tiempos.por_conexion);
  vigia.async_wait([e, debil](error_code ec) {
    auto c = debil.lock();
    if (!ec && c && e->ganadora != c) c->cerrar(CODIGO_SIN_ERROR, {});
  });

  error_code ec;
  co_await c->async_saludo(sin_excepcion(ec));
  if (ec) co_return;
  auto f = co_await c->async_aceptar_flujo(sin_excepcion(ec));
  if (ec) co_return;
  std::array<std::uint8_t, BYTES_LLAVE> recibida{};
  co_await asio::async_read(*f, asio::buffer(recibida), sin_excepcion(ec));
  const bool igual = !ec && llave.igual(recibida);
  sodium_memzero(recibida.data(), recibida.size());
  if (ec) co_return;
  if (!igual) {
    c->cerrar(CODIGO_LLAVE, std::string(RAZON_LLAVE));
    co_return;
  }
  const std::array<std::uint8_t, 1> si = {LLAVE_ACEPTADA};
  co_await asio::async_write(*f, asio::buffer(si), sin_excepcion(ec));
  if (ec) co_return;
  vigia.cancel();
  if (e->ganadora || e->detenido) {
    c->cerrar(CODIGO_SIN_ERROR, {});
    co_return;
  }
  e->ganadora = c;
  e->flujo_ganador = std::move(f);
  e->despertar();
}

asio::awaitable<void> aceptar_visores(std::shared_ptr<Estado> e, std::shared_ptr<EndpointQuic> endpoint,
                                      LlaveDirecta llave) {
  for (;;) {
    error_code ec;
    auto c = co_await endpoint->async_aceptar(sin_excepcion(ec));
    if (ec || e->detenido || e->ganadora) {
      if (c) c->cerrar(CODIGO_SIN_ERROR, {});
      co_return;
    }
    e->en_curso.push_back(c);
    asio::co_spawn(e->strand, atender(e, std::move(c), llave), asio::detached);
  }
}

asio::awaitable<ResultadoDirecta> esperar_visor(std::shared_ptr<Estado> e, const LlaveDirecta& llave,
                                                Reloj::time_point plazo, std::shared_ptr<FlujoQuic>& flujo) {
  asio::co_spawn(e->strand, aceptar_visores(e, e->endpoint, llave), asio::detached);
  co_await e->esperar(plazo, [&] { return e->flujo_ganador != nullptr; });
  e->endpoint->dejar_de_aceptar();
  e->cerrar_en_curso(e->ganadora);
  if (!e->flujo_ganador || e->detenido) co_return ResultadoDirecta::SinConexion;
  flujo = std::move(e->flujo_ganador);
  co_return ResultadoDirecta::Entregado;
}

// --- the task -------------------------------------------------------------------

asio::awaitable<ResultadoDirecta> correr(std::shared_ptr<Estado> e, std::optional<OpcionesDirecta> opciones) {
  if (!opciones) co_return ResultadoDirecta::SinOpciones;
  if (!opciones->permitir) {
    e->enlace->enviar_texto(std::string(CANDIDATOS_NINGUNO));
    co_return ResultadoDirecta::NoPermitido;
  }
  const bool es_anfitrion = opciones->es_anfitrion;
  auto preparada = co_await preparar_directa(e, es_anfitrion, opciones->remoto);
  if (e->detenido) co_return ResultadoDirecta::Detenida;
  if (!preparada) {
    e->enlace->enviar_texto(std::string(CANDIDATOS_NINGUNO));
    co_return ResultadoDirecta::FalloPreparacion;
  }
  e->enlace->enviar_texto(texto_candidatos(preparada->candidatos));

  co_await e->esperar(Reloj::now() + e->tiempos.espera_candidatos, [&] { return e->texto_par.has_value(); });
  if (e->detenido) co_return ResultadoDirecta::Detenida;
  if (!e->texto_par) co_return ResultadoDirecta::SinTextoPar;
  auto par = leer_candidatos(*e->texto_par);
  if (!par) co_return ResultadoDirecta::TextoIlegible;
  if (par->direcciones.empty()) co_return ResultadoDirecta::SinDireccionesPar;

  const Reloj::time_point plazo = Reloj::now() + e->tiempos.intento;
  const int duplicado = ::fcntl(preparada->socket.native_handle(), F_DUPFD_CLOEXEC, 0);
  if (duplicado < 0) co_return ResultadoDirecta::FalloDuplicar;
  e->perforador = perforar_udp(e->red, duplicado, par->direcciones, e->tiempos.perforar);
  PerforacionAcotada acotada{e->perforador};

  auto endpoint = EndpointQuic::crear(std::move(preparada->socket), preparada->servidor, e->tiempos.transporte);
  if (!endpoint) co_return ResultadoDirecta::FalloEndpoint;
  e->endpoint = *endpoint;

  std::shared_ptr<FlujoQuic> flujo;
  ResultadoDirecta r;
  if (es_anfitrion) {
    r = co_await esperar_visor(e, preparada->candidatos.llave, plazo, flujo);
  } else {
    r = co_await conectar_anfitrion(e, *par, plazo, flujo);
  }
  e->perforador->detener();
  e->endpoint.reset();  // the stream keeps what it needs
  e->ganadora.reset();
  if (e->detenido) co_return ResultadoDirecta::Detenida;
  if (r != ResultadoDirecta::Entregado) co_return r;
  if (!e->enlace->entregar(PasoDirecto{flujo, flujo})) {
    co_return ResultadoDirecta::PuenteAusente;
  }
  co_return ResultadoDirecta::Entregado;
}

}  // namespace

tl::expected<ServidorDirecto, int> preparar_servidor_directo() {
  auto cert = crear_certificado_sesion();
  if (!cert) return tl::unexpected(cert.error());
  return ServidorDirecto{std::move(cert->der), LlaveDirecta::aleatoria(), std::move(cert->config)};
}

std::unique_ptr<TareaDirecta> tarea_directa(asio::any_io_executor ex, std::optional<OpcionesDirecta> opciones,
                                            EnlacePuente enlace, TiemposDirecta tiempos,
                                            std::function<void(ResultadoDirecta)> al_terminar) {
  auto e = std::make_shared<Estado>(ex, std::move(enlace), std::move(tiempos));
  asio::co_spawn(e->strand, correr(e, std::move(opciones)),
                 [e, al_terminar = std::move(al_terminar)](std::exception_ptr fallo, ResultadoDirecta r) {
                   e->detener();  // whatever is still open goes
                   // A bridge still waiting hears that the direct path is given up.
                   e->enlace->entregar(std::nullopt);
                   if (al_terminar) al_terminar(fallo ? ResultadoDirecta::FalloPreparacion : r);
                 });
  return std::make_unique<Tarea>(e);
}

}  // namespace encuentro::directa
