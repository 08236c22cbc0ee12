#include "cliente/pedir.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <netdb.h>
#include <sodium.h>

#include <cstring>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "cliente/entorno_red.hpp"
#include "cliente/peticiones.hpp"
#include "lib/servidor.hpp"
#include "sistema/nombres.hpp"

namespace encuentro {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Hebra = asio::strand<asio::io_context::executor_type>;

bool es_ip(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// Certificates are checked against the system store (OpenSSL's default
// paths, which honour SSL_CERT_FILE and SSL_CERT_DIR) and the host name;
// there is no way to turn that off.
ResultadoEncuentro<std::shared_ptr<asio::ssl::context>> contexto_tls() {
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  error_code ec;
  tls->set_default_verify_paths(ec);
  if (!ec) tls->set_verify_mode(asio::ssl::verify_peer, ec);
  if (ec || SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION) != 1) {
    return FalloEncuentro(ErrorEncuentro::fallo_red(TipoFalloRed::Tls));
  }
  return tls;
}

// One request: owns its socket, buffer and deadline; its handlers run on
// one strand in the order of the exchange and it answers exactly once.
template <class Ws>
class Peticion : public std::enable_shared_from_this<Peticion<Ws>> {
  static constexpr bool kSegura = std::is_same_v<Ws, WsSeguro>;

 public:
  Peticion(Hebra hebra, DestinoWs destino, std::string linea, std::string clave, AlResponder al_responder,
           TiemposEncuentro tiempos, std::shared_ptr<asio::ssl::context> tls,
           std::shared_ptr<const std::atomic<bool>> detener)
      : hebra_(hebra),
        plazo_(hebra),
        vigia_(hebra),
        detener_(std::move(detener)),
        destino_(std::move(destino)),
        linea_(std::move(linea)),
        clave_(std::move(clave)),
        al_responder_(std::move(al_responder)),
        tiempos_(tiempos),
        tls_(std::move(tls)) {
    if constexpr (kSegura) {
      ws_ = std::make_unique<Ws>(hebra, *tls_);
    } else {
      ws_ = std::make_unique<Ws>(hebra);
    }
    ws_->read_message_max(kRespuestaMaxima);
  }

  ~Peticion() { sodium_memzero(linea_.data(), linea_.size()); }

  void iniciar() {
    asio::dispatch(hebra_, [self = this->shared_from_this()] {
      self->vigilar();
      // Stopped before it began: nothing pending would answer.
      if (self->detenido_) return self->fallar(asio::error::operation_aborted);
      self->resolver();
    });
  }

 private:
  // A look-up cannot be cut off once it has started: its answer comes only
  // when the name server gives up. The deadline and the stop answer at once
  // instead, and a late answer finds the request done. Each request looks
  // its name up on a thread of its own: on the run time's one resolver
  // thread it would wait behind any other look-up a silent server holds.
  void resolver() {
    armar_plazo(tiempos_.conexion);
    resolviendo_ = true;
    try {
      std::thread([self = this->shared_from_this()] { self->resolver_aparte(); }).detach();
    } catch (const std::system_error& e) {
      resolviendo_ = false;
      fallar(error_code(e.code().value(), boost::system::system_category()));
    }
  }

  // Off the strand: reads only what never changes after the start.
  void resolver_aparte() {
    addrinfo pista{};
    pista.ai_family = AF_UNSPEC;
    pista.ai_socktype = SOCK_STREAM;
    pista.ai_protocol = IPPROTO_TCP;
    pista.ai_flags = AI_NUMERICSERV;
    auto r = nucleo::resolver_con_plazo(destino_.host, std::to_string(destino_.puerto), pista, tiempos_.conexion);
    error_code ec;
    std::vector<tcp::endpoint> direcciones;
    if (!r) {
      ec = asio::error::timed_out;
    } else if (r->codigo == EAI_SYSTEM) {
      ec = error_code(r->error_sistema, boost::system::system_category());
    } else if (r->codigo != 0) {
      ec = error_code(r->codigo, categoria_resolucion());
    } else {
      for (const addrinfo* a = r->lista.get(); a; a = a->ai_next) {
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_in6)) continue;
        tcp::endpoint e;
        std::memcpy(e.data(), a->ai_addr, a->ai_addrlen);
        e.resize(a->ai_addrlen);
        direcciones.push_back(e);
      }
    }
    if (!ec && direcciones.empty()) ec = asio::error::host_not_found;
    asio::post(hebra_, [self = this->shared_from_this(), ec, direcciones = std::move(direcciones)] {
      self->resolviendo_ = false;
      if (self->respondido_) return;
      if (ec) return self->fallar(ec);
      self->conectar(direcciones);
    });
  }

  void conectar(const std::vector<tcp::endpoint>& direcciones) {
    asio::async_connect(beast::get_lowest_layer(*ws_), direcciones,
                        [self = this->shared_from_this()](error_code ec, const tcp::endpoint&) {
                          if (ec) return self->fallar(ec);
                          error_code ignorado;
                          beast::get_lowest_layer(*self->ws_).set_option(tcp::no_delay(true), ignorado);
                          if constexpr (kSegura) {
                            self->saludar_tls();
                          } else {
                            self->mejorar();
                          }
                        });
  }

  void saludar_tls() {
    SSL* ssl = ws_->next_layer().native_handle();
    bool ok;
    if (es_ip(destino_.host)) {
      ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), destino_.host.c_str()) == 1;
    } else {
      ok = SSL_set_tlsext_host_name(ssl, destino_.host.c_str()) == 1 && SSL_set1_host(ssl, destino_.host.c_str()) == 1;
    }
    if (!ok) return responder(FalloEncuentro(ErrorEncuentro::fallo_red(TipoFalloRed::Tls)));
    ws_->next_layer().async_handshake(asio::ssl::stream_base::client,
                                      [self = this->shared_from_this()](error_code ec) {
                                        if (ec) return self->fallar(ec);
                                        self->mejorar();
                                      });
  }

  void mejorar() {
    bool por_defecto = destino_.puerto == (kSegura ? 443 : 80);
    std::string host = destino_.host.find(':') != std::string::npos ? "[" + destino_.host + "]" : destino_.host;
    if (!por_defecto) host += ":" + std::to_string(destino_.puerto);
    ws_->async_handshake(host, destino_.ruta, [self = this->shared_from_this()](error_code ec) {
      if (ec) return self->fallar(ec);
      self->enviar();
    });
  }

  void enviar() {
    armar_plazo(tiempos_.respuesta);
    ws_->text(true);
    ws_->async_write(asio::buffer(linea_), [self = this->shared_from_this()](error_code ec, std::size_t) {
      sodium_memzero(self->linea_.data(), self->linea_.size());
      if (ec) return self->fallar(ec);
      self->leer();
    });
  }

  void leer() {
    ws_->async_read(bufer_, [self = this->shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->fallar(ec);
      if (self->ws_->got_binary()) {
        self->bufer_.clear();
        return self->leer();
      }
      self->clasificar();
    });
  }

  void clasificar() {
    std::string texto = beast::buffers_to_string(bufer_.data());
    bufer_.clear();
    auto clase = clasificar_respuesta(texto, clave_);
    if (!clase) return responder(FalloEncuentro(std::move(clase.error())));
    ++fase_;
    plazo_.cancel();
    vigia_.cancel();
    if constexpr (kSegura) {
      responder(RespuestaServidor{ConexionWs(tls_, std::move(ws_)), std::move(texto)});
    } else {
      responder(RespuestaServidor{ConexionWs(std::move(ws_)), std::move(texto)});
    }
  }

  // A stop cuts off whatever step is pending, as the deadline does.
  void vigilar() {
    if (!detener_ || respondido_) return;
    if (detener_->load()) {
      detenido_ = true;
      if (ws_) {
        error_code ignorado;
        beast::get_lowest_layer(*ws_).close(ignorado);
      }
      if (resolviendo_) fallar(asio::error::operation_aborted);
      return;
    }
    vigia_.expires_after(tiempos_.vigia);
    vigia_.async_wait([self = this->shared_from_this()](error_code ec) {
      if (!ec) self->vigilar();
    });
  }

  // At the deadline whatever step is pending is cut off; its handler then
  // reports the time-out.
  void armar_plazo(std::chrono::milliseconds duracion) {
    unsigned fase = ++fase_;
    plazo_.expires_after(duracion);
    plazo_.async_wait([self = this->shared_from_this(), fase](error_code ec) {
      if (ec || fase != self->fase_ || self->respondido_) return;
      self->vencido_ = true;
      if (self->ws_) {
        error_code ignorado;
        beast::get_lowest_layer(*self->ws_).close(ignorado);
      }
      if (self->resolviendo_) self->fallar(asio::error::timed_out);
    });
  }

  void fallar(error_code ec) {
    if (detenido_) return responder(FalloEncuentro(ErrorEncuentro::fallo_red(TipoFalloRed::ConexionAbortada)));
    responder(FalloEncuentro(vencido_ ? ErrorEncuentro::fallo_red(TipoFalloRed::TiempoAgotado) : error_de_red(ec)));
  }

  void responder(ResultadoEncuentro<RespuestaServidor> resultado) {
    if (respondido_) return;
    respondido_ = true;
    ++fase_;
    plazo_.cancel();
    vigia_.cancel();
    if (ws_) {
      error_code ignorado;
      beast::get_lowest_layer(*ws_).close(ignorado);
    }
    auto al_responder = std::move(al_responder_);
    al_responder(std::move(resultado));
  }

  Hebra hebra_;
  asio::steady_timer plazo_;
  asio::steady_timer vigia_;
  std::shared_ptr<const std::atomic<bool>> detener_;
  DestinoWs destino_;
  std::string linea_;
  std::string clave_;
  AlResponder al_responder_;
  TiemposEncuentro tiempos_;
  std::shared_ptr<asio::ssl::context> tls_;
  std::unique_ptr<Ws> ws_;
  beast::flat_buffer bufer_;
  unsigned fase_ = 0;
  bool vencido_ = false;
  bool detenido_ = false;
  bool resolviendo_ = false;
  bool respondido_ = false;
};

}  // namespace

void pedir_al_servidor(std::string_view servidor, std::string_view peticion, std::string_view clave,
                       AlResponder al_responder, const TiemposEncuentro& tiempos,
                       std::shared_ptr<const std::atomic<bool>> detener) {
  auto& contexto = EntornoRed::obtener().contexto();
  auto fallar = [&](ErrorEncuentro e) {
    asio::post(contexto, [al_responder = std::move(al_responder), e = std::move(e)] {
      al_responder(FalloEncuentro(e));
    });
  };
  auto linea = linea_de_peticion(peticion);
  if (!linea) return fallar(linea.error());
  auto destino = leer_url_ws(url_del_servidor(servidor));
  if (!destino) {
    sodium_memzero(linea->data(), linea->size());
    return fallar(ErrorEncuentro::fallo_red(TipoFalloRed::EntradaInvalida));
  }
  auto hebra = asio::make_strand(contexto);
  if (destino->seguro) {
    auto tls = contexto_tls();
    if (!tls) {
      sodium_memzero(linea->data(), linea->size());
      return fallar(tls.error());
    }
    std::make_shared<Peticion<WsSeguro>>(hebra, std::move(*destino), std::move(*linea), std::string(clave),
                                         std::move(al_responder), tiempos, std::move(*tls), std::move(detener))
        ->iniciar();
  } else {
    std::make_shared<Peticion<WsPlano>>(hebra, std::move(*destino), std::move(*linea), std::string(clave),
                                        std::move(al_responder), tiempos, nullptr, std::move(detener))
        ->iniciar();
  }
}

}  // namespace encuentro
