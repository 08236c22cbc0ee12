// The public handles of the QUIC endpoint: each call is posted to the
// endpoint's strand, where all the state lives.
#include "directa/quic.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "directa/quic_conexion.hpp"
#include "directa/quic_endpoint.hpp"

namespace encuentro::directa {

namespace asio = boost::asio;
using asio::ip::udp;
using boost::system::error_code;

namespace {

class Categoria : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "quic"; }
  std::string message(int e) const override {
    switch (static_cast<ErrorQuic>(e)) {
      case ErrorQuic::CerradaPorPar: return "el otro lado cerró la conexión QUIC";
      case ErrorQuic::CerradaAqui: return "conexión QUIC cerrada";
      case ErrorQuic::Inactiva: return "la conexión QUIC dejó de responder";
      case ErrorQuic::Tls: return "falló el saludo TLS de QUIC";
      case ErrorQuic::FlujoReiniciado: return "el otro lado interrumpió el flujo QUIC";
      case ErrorQuic::SinFlujo: return "el otro lado no admite flujos QUIC";
      case ErrorQuic::Interno: return "error interno de QUIC";
    }
    return "error de QUIC";
  }
};

}  // namespace

const boost::system::error_category& categoria_quic() {
  static const Categoria c;
  return c;
}
boost::system::error_code make_error_code(ErrorQuic e) { return {static_cast<int>(e), categoria_quic()}; }

tl::expected<std::shared_ptr<EndpointQuic>, error_code> EndpointQuic::crear(udp::socket socket,
                                                                          std::shared_ptr<const ConfigTls> servidor,
                                                                          TransporteQuic transporte) {
  error_code ec;
  const udp::endpoint local = socket.local_endpoint(ec);
  if (!ec) socket.non_blocking(true, ec);
  if (ec) return tl::unexpected(ec);
  auto impl = std::make_shared<detalle::Endpoint>(std::move(socket), local, std::move(servidor), transporte);
  auto manija = std::make_shared<EndpointQuic>(Privado{}, impl, local);
  impl->manija = manija;
  asio::post(impl->strand(), [impl] { impl->arrancar(); });
  return manija;
}

EndpointQuic::EndpointQuic(Privado, std::shared_ptr<detalle::Endpoint> impl, udp::endpoint local)
    : impl_(std::move(impl)), local_(local) {}

EndpointQuic::~EndpointQuic() {
  asio::post(impl_->strand(), [impl = impl_] { impl->cerrar(); });
}

asio::any_io_executor EndpointQuic::get_executor() const { return impl_->ejecutor(); }

std::shared_ptr<ConexionQuic> EndpointQuic::conectar(const udp::endpoint& remoto,
                                                     std::shared_ptr<const ConfigTls> cliente) {
  if (!cliente || cliente->servidor || remoto.protocol() != local_.protocol() || remoto.port() == 0) return nullptr;
  // Built here, before any other thread can see it; everything after runs
  // on the endpoint's strand.
  auto c = std::make_shared<detalle::Conexion>(impl_, remoto, std::move(cliente));
  if (c->iniciar_cliente() != 0) return nullptr;
  auto m = std::make_shared<ConexionQuic>(shared_from_this(), c, remoto);
  c->manija = m;
  asio::post(impl_->strand(), [impl = impl_, c] { impl->nueva_saliente(c); });
  return m;
}

void EndpointQuic::iniciar_aceptar(ManejoConexion h) {
  asio::post(impl_->strand(), [impl = impl_, h = std::move(h)]() mutable { impl->aceptar(std::move(h)); });
}

void EndpointQuic::dejar_de_aceptar() {
  asio::post(impl_->strand(), [impl = impl_] { impl->dejar_de_aceptar(); });
}

ConexionQuic::ConexionQuic(std::shared_ptr<EndpointQuic> endpoint, std::shared_ptr<detalle::Conexion> impl,
                           udp::endpoint remoto)
    : endpoint_(std::move(endpoint)), impl_(std::move(impl)), remoto_(remoto) {}

ConexionQuic::~ConexionQuic() {
  asio::post(get_executor(), [impl = impl_] { impl->soltar(); });
}

void ConexionQuic::iniciar_saludo(ManejoSaludo h) {
  asio::post(get_executor(), [impl = impl_, h = std::move(h)]() mutable { impl->saludo(std::move(h)); });
}

void ConexionQuic::iniciar_flujo(ManejoFlujo h, bool abrir) {
  asio::post(get_executor(),
             [impl = impl_, h = std::move(h), abrir]() mutable { impl->flujo(std::move(h), abrir); });
}

void ConexionQuic::cerrar(std::uint64_t codigo, std::string razon) {
  asio::post(get_executor(),
             [impl = impl_, codigo, razon = std::move(razon)] { impl->cerrar_aplicacion(codigo, razon); });
}

std::optional<CierreQuic> ConexionQuic::cierre_par() const { return impl_->cierre_par(); }

FlujoQuic::FlujoQuic(std::shared_ptr<ConexionQuic> conexion, std::shared_ptr<detalle::Flujo> impl)
    : conexion_(std::move(conexion)), impl_(std::move(impl)) {}

std::int64_t FlujoQuic::id() const { return impl_->id; }

void FlujoQuic::iniciar_lectura(asio::mutable_buffer b, ManejoBytes h) {
  asio::post(conexion_->get_executor(), [c = conexion_->impl_, f = impl_, b, h = std::move(h)]() mutable {
    c->leer_flujo(f, b, std::move(h));
  });
}

void FlujoQuic::iniciar_escritura(asio::const_buffer b, ManejoBytes h) {
  asio::post(conexion_->get_executor(), [c = conexion_->impl_, f = impl_, b, h = std::move(h)]() mutable {
    c->escribir_flujo(f, b, std::move(h));
  });
}

void FlujoQuic::abandonar() {
  asio::post(conexion_->get_executor(), [c = conexion_->impl_, f = impl_] { c->abandonar_flujo(f); });
}

void FlujoQuic::cerrar_escritura() {
  asio::post(conexion_->get_executor(), [c = conexion_->impl_, f = impl_] { c->cerrar_escritura(f); });
}

void FlujoQuic::escribir(std::shared_ptr<const std::vector<std::uint8_t>> datos, AlEscribir hecho) {
  const auto vista = asio::buffer(*datos);
  asio::async_write(*this, vista, [self = shared_from_this(), datos = std::move(datos), hecho = std::move(hecho)](
                                      error_code ec, std::size_t) { hecho(ec); });
}

void FlujoQuic::leer(std::shared_ptr<std::vector<std::uint8_t>> destino, AlLeer hecho) {
  const auto vista = asio::buffer(*destino);
  async_read_some(vista, [self = shared_from_this(), destino = std::move(destino), hecho = std::move(hecho)](
                             error_code ec, std::size_t n) { hecho(ec, n); });
}

}  // namespace encuentro::directa
