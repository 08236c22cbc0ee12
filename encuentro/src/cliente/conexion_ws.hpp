#pragma once
// One open WebSocket connection to the rendezvous server, plain or over
// TLS. Code that goes on using it (a relay, a registration) works on both
// through `visitar` with a generic lambda.
#include <memory>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace encuentro {

using WsPlano = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;
using WsSeguro = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::asio::ip::tcp::socket>>;

class ConexionWs {
 public:
  explicit ConexionWs(std::unique_ptr<WsPlano> ws) : ws_(std::move(ws)) {}
  ConexionWs(std::shared_ptr<boost::asio::ssl::context> tls, std::unique_ptr<WsSeguro> ws)
      : tls_(std::move(tls)), ws_(std::move(ws)) {}
  ConexionWs(ConexionWs&&) noexcept = default;
  ConexionWs& operator=(ConexionWs&&) noexcept = default;

  // Calls f(WsPlano&) or f(WsSeguro&). All its handlers run on the
  // connection's own strand, as `ejecutor()` gives it.
  template <class F>
  decltype(auto) visitar(F&& f) {
    return std::visit([&](auto& ws) -> decltype(auto) { return f(*ws); }, ws_);
  }

  bool segura() const { return std::holds_alternative<std::unique_ptr<WsSeguro>>(ws_); }
  boost::asio::any_io_executor ejecutor() {
    return visitar([](auto& ws) { return ws.get_executor(); });
  }
  // Drops the TCP connection at once, without a closing handshake.
  void cortar() {
    visitar([](auto& ws) {
      boost::system::error_code ec;
      boost::beast::get_lowest_layer(ws).close(ec);
    });
  }

 private:
  std::shared_ptr<boost::asio::ssl::context> tls_;  // outlives the stream
  std::variant<std::unique_ptr<WsPlano>, std::unique_ptr<WsSeguro>> ws_;
};

}  // namespace encuentro
