// The direct path's QUIC stream beside plain TCP on loopback: bytes per
// second one way, and the round trip of one frame-sized message.
#include <utility>

#include <benchmark/benchmark.h>

#include <future>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include "directa/quic.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using namespace encuentro::directa;

constexpr std::size_t BYTES_ESCRITURA = 64 * 1024;
constexpr std::size_t BYTES_POR_VUELTA = 64 * MIB;
// Has to stay a multiple of BYTES_ESCRITURA: the writer sends whole blocks and the reader stops at
// this total, so a remainder would spill into the next iteration.
constexpr std::size_t BYTES_CUADRO = 100 * 1024;  // one JPEG frame of a busy desktop, roughly

// Two threads run `io`, so the benchmark's thread can block on futures while completions are
// handled elsewhere. `trabajo` is declared before `hilos` because run() returns at once when it
// finds no work.
struct Red {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> trabajo = asio::make_work_guard(io);
  std::thread hilos[2] = {std::thread([this] { io.run(); }), std::thread([this] { io.run(); })};
  // The threads are joined before `io` goes away. Sockets built on it must be gone by then too, so
  // each benchmark declares its Red before its pair.
  ~Red() {
    trabajo.reset();
    io.stop();
    for (auto& h : hilos) h.join();
  }
};

struct ParQuic {
  explicit ParQuic(Red& red) {
    auto cert = *crear_certificado_sesion();
    servidor = *EndpointQuic::crear(udp::socket(red.io, {asio::ip::address_v4::loopback(), 0}), cert.config);
    cliente = *EndpointQuic::crear(udp::socket(red.io, {asio::ip::address_v4::loopback(), 0}), nullptr);
    cc = cliente->conectar(servidor->local(), *preparar_cliente_directo(cert.der));
    sc = servidor->async_aceptar(asio::use_future).get();
    cc->async_saludo(asio::use_future).get();
    a = cc->async_abrir_flujo(asio::use_future).get();
    const std::uint8_t hola = 0;
    // A QUIC stream becomes known to the peer only when something arrives on it, so without this
    // byte the accept below would keep waiting.
    asio::async_write(*a, asio::buffer(&hola, 1), asio::use_future).get();
    b = sc->async_aceptar_flujo(asio::use_future).get();
    std::uint8_t x;
    // Takes the opening byte out of the stream; left there, it would shift everything the timed
    // loops read by one.
    asio::async_read(*b, asio::buffer(&x, 1), asio::use_future).get();
  }
  std::shared_ptr<EndpointQuic> servidor, cliente;
  std::shared_ptr<ConexionQuic> cc, sc;
  std::shared_ptr<FlujoQuic> a, b;
};

struct ParTcp {
  explicit ParTcp(Red& red) : a(red.io), b(red.io) {
    tcp::acceptor aceptor(red.io, {asio::ip::address_v4::loopback(), 0});
    // Completes before accept() is called on this same thread, since the listening socket's
    // backlog takes the connection.
    a.connect(aceptor.local_endpoint());
    aceptor.accept(b);
    // Without this, Nagle's algorithm could hold back small writes such as the one-byte answer in
    // ida_y_vuelta.
    a.set_option(tcp::no_delay(true));
    b.set_option(tcp::no_delay(true));
  }
  tcp::socket a, b;
};

template <class Escritor, class Lector>
void una_direccion(benchmark::State& estado, Escritor& escritor, Lector& lector) {
  std::vector<std::uint8_t> datos(BYTES_ESCRITURA, 0x5a), recibido(1 << 20);
  for (auto _ : estado) {
    // Writes from a second thread: with nobody reading, the stream's buffers would fill and the
    // write would never finish.
    auto escribir = std::async(std::launch::async, [&] {
      for (std::size_t hecho = 0; hecho < BYTES_POR_VUELTA; hecho += datos.size()) {
        asio::async_write(escritor, asio::buffer(datos), asio::use_future).get();
      }
    });
    std::size_t leido = 0;
    while (leido < BYTES_POR_VUELTA) leido += lector.async_read_some(asio::buffer(recibido), asio::use_future).get();
    escribir.get();
  }
  estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations() * BYTES_POR_VUELTA));
}

template <class A, class B>
void ida_y_vuelta(benchmark::State& estado, A& a, B& b) {
  std::vector<std::uint8_t> cuadro(BYTES_CUADRO, 0x33), eco(BYTES_CUADRO), recibido(BYTES_CUADRO);
  std::uint8_t listo = 0;
  for (auto _ : estado) {
    // One thread plays both ends in turn, so the stream must accept all 102400 bytes before the
    // read on `b` starts. A much larger BYTES_CUADRO could block here.
    asio::async_write(a, asio::buffer(cuadro), asio::use_future).get();
    asio::async_read(b, asio::buffer(eco), asio::use_future).get();
    asio::async_write(b, asio::buffer(&listo, 1), asio::use_future).get();  // the viewer's acknowledgement
    asio::async_read(a, asio::buffer(&listo, 1), asio::use_future).get();
  }
}

void BM_TcpBucleLocal(benchmark::State& estado) {
  Red red;
  ParTcp par(red);
  una_direccion(estado, par.a, par.b);
}
void BM_QuicDirecta(benchmark::State& estado) {
  Red red;
  ParQuic par(red);
  una_direccion(estado, *par.a, *par.b);
}
void BM_CuadroTcpBucleLocal(benchmark::State& estado) {
  Red red;
  ParTcp par(red);
  ida_y_vuelta(estado, par.a, par.b);
}
void BM_CuadroQuicDirecta(benchmark::State& estado) {
  Red red;
  ParQuic par(red);
  ida_y_vuelta(estado, *par.a, *par.b);
}

// Wall time, because this thread mostly sleeps in get() while others do the work, and its own
// processor time would make the rate look too high.
BENCHMARK(BM_TcpBucleLocal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuicDirecta)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CuadroTcpBucleLocal)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CuadroQuicDirecta)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
