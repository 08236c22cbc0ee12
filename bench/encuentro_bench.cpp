// Rendezvous requests per second through EntornoRed against the test server
// on loopback, 100 callers at once, beside the same round trips made with
// bare blocking Beast calls (connect, upgrade, send, read one reply).
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "apoyo/cliente_prueba.hpp"
#include "apoyo/servidor_encuentro.hpp"

namespace {

constexpr int kLlamadores = 100;

prueba::ServidorEncuentro& servidor() {
  static prueba::ServidorEncuentro s;
  return s;
}

void BM_PeticionEntornoRed(benchmark::State& estado) {
  auto& s = servidor();
  for (auto _ : estado) {
    auto r = prueba::pedir(s.servidor(), "CONSULTAR 123456789", "EN-LINEA");
    if (!r) estado.SkipWithError("la petición falló");
  }
  estado.SetItemsProcessed(estado.iterations());
}

void BM_PeticionBeastDirecta(benchmark::State& estado) {
  namespace asio = boost::asio;
  auto& s = servidor();
  asio::io_context contexto;
  asio::ip::tcp::endpoint destino(asio::ip::make_address("127.0.0.1"), s.puerto());
  for (auto _ : estado) {
    boost::beast::websocket::stream<asio::ip::tcp::socket> ws(contexto);
    boost::system::error_code ec;
    ws.next_layer().connect(destino, ec);
    if (!ec) ws.next_layer().set_option(asio::ip::tcp::no_delay(true), ec);
    if (!ec) ws.handshake("127.0.0.1:" + std::to_string(s.puerto()), "/", ec);
    ws.text(true);
    std::string linea = "VURNO/4 CONSULTAR 123456789";
    if (!ec) ws.write(asio::buffer(linea), ec);
    boost::beast::flat_buffer bufer;
    if (!ec) ws.read(bufer, ec);
    if (ec) estado.SkipWithError("la ida y vuelta falló");
  }
  estado.SetItemsProcessed(estado.iterations());
}

}  // namespace

BENCHMARK(BM_PeticionEntornoRed)->Threads(kLlamadores)->UseRealTime();
BENCHMARK(BM_PeticionBeastDirecta)->Threads(kLlamadores)->UseRealTime();
BENCHMARK_MAIN();
