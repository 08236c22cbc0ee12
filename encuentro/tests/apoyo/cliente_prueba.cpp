#include "apoyo/cliente_prueba.hpp"

#include <memory>

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "cliente/entorno_red.hpp"

namespace prueba {

using namespace encuentro;

ResultadoEncuentro<RespuestaServidor> pedir(std::string_view servidor, std::string_view peticion,
                                            std::string_view clave, const TiemposEncuentro& tiempos) {
  using R = ResultadoEncuentro<RespuestaServidor>;
  auto r = EntornoRed::obtener().esperar<R>(
      [servidor = std::string(servidor), peticion = std::string(peticion), clave = std::string(clave),
       tiempos](Enviador<R> enviador) {
        auto canal = std::make_shared<Enviador<R>>(std::move(enviador));
        pedir_al_servidor(servidor, peticion, clave, [canal](R r) { canal->enviar(std::move(r)); }, tiempos);
      });
  if (!r) return tl::unexpected(ErrorEncuentro::respuesta_invalida(kTareaSinRespuesta));
  return std::move(*r);
}

// Plain blocking calls: the connection has no async operation pending once
// it has been handed over, so the test thread may use it directly.
std::optional<Mensaje> leer_mensaje(ConexionWs& conexion) {
  return conexion.visitar([](auto& ws) -> std::optional<Mensaje> {
    boost::beast::flat_buffer bufer;
    boost::system::error_code ec;
    ws.read(bufer, ec);
    if (ec) return std::nullopt;
    return Mensaje{ws.got_binary(), boost::beast::buffers_to_string(bufer.data())};
  });
}

std::optional<ConexionWs> conectar_crudo(std::uint16_t puerto) {
  // Blocking calls need no running context, only one to belong to.
  static boost::asio::io_context contexto;
  auto ws = std::make_unique<WsPlano>(contexto);
  boost::system::error_code ec;
  boost::beast::get_lowest_layer(*ws).connect({boost::asio::ip::make_address("127.0.0.1"), puerto}, ec);
  if (!ec) ws->handshake("127.0.0.1", "/", ec);
  if (ec) return std::nullopt;
  return ConexionWs(std::move(ws));
}

bool escribir_mensaje(ConexionWs& conexion, const Mensaje& mensaje) {
  return conexion.visitar([&](auto& ws) {
    boost::system::error_code ec;
    ws.binary(mensaje.binario);
    ws.write(boost::asio::buffer(mensaje.datos), ec);
    return !ec;
  });
}

}  // namespace prueba
