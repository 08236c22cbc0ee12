#include "cliente/error_encuentro.hpp"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace encuentro {

namespace {

const char* texto_de_fallo(TipoFalloRed red) {
  switch (red) {
    case TipoFalloRed::TiempoAgotado: return "timed out";
    case TipoFalloRed::FinInesperado: return "unexpected end of file";
    case TipoFalloRed::ConexionRechazada: return "connection refused";
    case TipoFalloRed::ConexionReiniciada: return "connection reset";
    case TipoFalloRed::ConexionAbortada: return "connection aborted";
    case TipoFalloRed::NoConectado: return "not connected";
    case TipoFalloRed::TuberiaRota: return "broken pipe";
    case TipoFalloRed::HostInalcanzable: return "host unreachable";
    case TipoFalloRed::RedInalcanzable: return "network unreachable";
    case TipoFalloRed::DireccionEnUso: return "address in use";
    case TipoFalloRed::NombreDesconocido: return "server name not found";
    case TipoFalloRed::Tls: return "TLS handshake failed";
    case TipoFalloRed::Certificado: return "server certificate not trusted";
    case TipoFalloRed::MejoraRechazada: return "WebSocket upgrade refused";
    case TipoFalloRed::ProtocoloWs: return "WebSocket protocol error";
    case TipoFalloRed::EntradaInvalida: return "invalid input";
    case TipoFalloRed::Otro: break;
  }
  return "other error";
}

struct PorErrno {
  int numero;
  TipoFalloRed red;
};
constexpr PorErrno kPorErrno[] = {
    {ETIMEDOUT, TipoFalloRed::TiempoAgotado},        {ECONNREFUSED, TipoFalloRed::ConexionRechazada},
    {ECONNRESET, TipoFalloRed::ConexionReiniciada},  {ECONNABORTED, TipoFalloRed::ConexionAbortada},
    {ENOTCONN, TipoFalloRed::NoConectado},           {EPIPE, TipoFalloRed::TuberiaRota},
    {EHOSTUNREACH, TipoFalloRed::HostInalcanzable},  {ENETUNREACH, TipoFalloRed::RedInalcanzable},
    {EADDRINUSE, TipoFalloRed::DireccionEnUso},
};

bool es_fallo_de_certificado(const boost::system::error_code& ec) {
  if (ec.category() != boost::asio::error::get_ssl_category()) return false;
  auto e = static_cast<unsigned long>(ec.value());
  return ERR_GET_LIB(e) == ERR_LIB_SSL && ERR_GET_REASON(e) == SSL_R_CERTIFICATE_VERIFY_FAILED;
}

class CategoriaResolucion : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "resolucion"; }
  std::string message(int codigo) const override { return ::gai_strerror(codigo); }
};

}  // namespace

const boost::system::error_category& categoria_resolucion() {
  static const CategoriaResolucion categoria;
  return categoria;
}

ErrorEncuentro ErrorEncuentro::fallo_red(TipoFalloRed red, int codigo) {
  if (codigo == 0) {
    for (const auto& p : kPorErrno) {
      if (p.red == red) codigo = p.numero;
    }
  }
  std::string texto = texto_de_fallo(red);
  if (red == TipoFalloRed::Otro && codigo != 0) texto = "system error " + std::to_string(codigo);
  return {TipoErrorEncuentro::FalloRed, std::move(texto), red, codigo};
}
ErrorEncuentro ErrorEncuentro::texto_servidor(std::string t) { return {TipoErrorEncuentro::TextoServidor, std::move(t)}; }
ErrorEncuentro ErrorEncuentro::texto_cuenta(std::string t) { return {TipoErrorEncuentro::TextoCuenta, std::move(t)}; }
ErrorEncuentro ErrorEncuentro::respuesta_invalida(std::string t) {
  return {TipoErrorEncuentro::RespuestaInvalida, std::move(t)};
}

ErrorEncuentro error_de_red(const boost::system::error_code& ec) {
  namespace asio = boost::asio;
  namespace ws = boost::beast::websocket;
  namespace http = boost::beast::http;
  using R = TipoFalloRed;

  if (ec == boost::beast::error::timeout) return ErrorEncuentro::fallo_red(R::TiempoAgotado);
  if (ec == asio::error::eof || ec == ws::error::closed || ec == asio::ssl::error::stream_truncated ||
      ec == http::error::end_of_stream || ec == http::error::partial_message) {
    return ErrorEncuentro::fallo_red(R::FinInesperado);
  }
  if (ec == ws::error::message_too_big || ec == ws::error::buffer_overflow) {
    return ErrorEncuentro::respuesta_invalida(kTextoRespuestaGrande);
  }
  if (ec.category() == categoria_resolucion()) {
    ErrorEncuentro e = ErrorEncuentro::fallo_red(R::NombreDesconocido);
    e.texto = ec.message();
    return e;
  }
  if (ec.category() == asio::error::get_netdb_category() || ec.category() == asio::error::get_addrinfo_category()) {
    return ErrorEncuentro::fallo_red(R::NombreDesconocido);
  }
  if (ec.category() == asio::error::get_ssl_category() || ec.category() == asio::ssl::error::get_stream_category()) {
    return ErrorEncuentro::fallo_red(es_fallo_de_certificado(ec) ? R::Certificado : R::Tls);
  }
  if (ec == ws::condition::handshake_failed || ec.category() == make_error_code(http::error::bad_version).category()) {
    return ErrorEncuentro::fallo_red(R::MejoraRechazada);
  }
  if (ec == ws::condition::protocol_violation || ec.category() == make_error_code(ws::error::closed).category()) {
    return ErrorEncuentro::fallo_red(R::ProtocoloWs);
  }
  if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category()) {
    for (const auto& p : kPorErrno) {
      if (ec.value() == p.numero) return ErrorEncuentro::fallo_red(p.red, p.numero);
    }
    return ErrorEncuentro::fallo_red(R::Otro, ec.value());
  }
  return ErrorEncuentro::fallo_red(R::Otro);
}

nucleo::ErrorNucleo a_error_nucleo(const ErrorEncuentro& e) {
  using nucleo::ErrorNucleo;
  switch (e.tipo) {
    case TipoErrorEncuentro::TextoServidor: return ErrorNucleo::rechazado(e.texto);
    case TipoErrorEncuentro::TextoCuenta: return ErrorNucleo::cuenta(e.texto);
    case TipoErrorEncuentro::RespuestaInvalida: return ErrorNucleo::protocolo(e.texto);
    case TipoErrorEncuentro::FalloRed: break;
  }
  switch (e.red) {
    case TipoFalloRed::TiempoAgotado: return ErrorNucleo::de_red(nucleo::TipoRed::TiempoAgotado);
    case TipoFalloRed::FinInesperado: return ErrorNucleo::de_red(nucleo::TipoRed::FinInesperado);
    default: break;
  }
  if (e.codigo != 0) return ErrorNucleo::de_red(e.codigo);
  // No errno behind it (TLS, WebSocket, a name not found): our own text.
  ErrorNucleo n = ErrorNucleo::de_red(0);
  n.texto = e.texto;
  return n;
}

std::string describir_error_encuentro(const ErrorEncuentro& e) {
  switch (e.tipo) {
    case TipoErrorEncuentro::FalloRed: return "error de red: " + e.texto;
    case TipoErrorEncuentro::TextoServidor:
    case TipoErrorEncuentro::TextoCuenta: return e.texto;
    case TipoErrorEncuentro::RespuestaInvalida: return "respuesta inválida del servidor: " + e.texto;
  }
  return e.texto;
}

std::string depurar_error_encuentro(const ErrorEncuentro& e) {
  const char* nombre = "";
  switch (e.tipo) {
    case TipoErrorEncuentro::FalloRed: nombre = "FalloRed"; break;
    case TipoErrorEncuentro::TextoServidor: nombre = "TextoServidor"; break;
    case TipoErrorEncuentro::TextoCuenta: nombre = "TextoCuenta"; break;
    case TipoErrorEncuentro::RespuestaInvalida: nombre = "RespuestaInvalida"; break;
  }
  return std::string(nombre) + "(\"" + e.texto + "\")";
}

}  // namespace encuentro
