#include <utility>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include "apoyo/apagar_red.hpp"
#include "apoyo/esperar.hpp"
#include "directa/quic.hpp"

namespace encuentro::directa {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using boost::system::error_code;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The network run time as the program has it: one io_context, two threads.
struct Red {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> trabajo = asio::make_work_guard(io);
  std::thread hilos[2] = {std::thread([this] { io.run(); }), std::thread([this] { io.run(); })};
  ~Red() {
    prueba::apagar_red(io, trabajo, hilos);
  }
  udp::socket socket() { return udp::socket(io, udp::endpoint(asio::ip::address_v4::loopback(), 0)); }
};

Bytes patron(std::size_t n, std::uint32_t semilla) {
  Bytes b(n);
  std::mt19937 g(semilla);
  for (auto& x : b) x = static_cast<std::uint8_t>(g());
  return b;
}

using prueba::esperar;

error_code error_de_lectura(FlujoQuic& f) {
  std::array<std::uint8_t, 1> uno;
  auto r = esperar<std::size_t>([&](auto h) { f.async_read_some(asio::buffer(uno), h); });
  EXPECT_TRUE(r.ec) << "a byte came where the stream should have failed";
  return r.ec;
}

Bytes leer_hasta_el_fin(FlujoQuic& f) {
  Bytes todo;
  std::array<std::uint8_t, 8192> trozo;
  for (;;) {
    auto r = esperar<std::size_t>([&](auto h) { f.async_read_some(asio::buffer(trozo), h); });
    if (r.ec) {
      EXPECT_EQ(r.ec, asio::error::eof) << r.ec.message();
      return todo;
    }
    todo.insert(todo.end(), trozo.begin(), trozo.begin() + std::get<0>(r.valores));
  }
}

// A host endpoint with a fresh certificate and a viewer endpoint pinning it.
struct Par {
  explicit Par(Red& red, TransporteQuic t = {}) : red(red), transporte(t) {
    auto cert = crear_certificado_sesion();
    EXPECT_TRUE(cert);
    der = cert->der;
    servidor = *EndpointQuic::crear(red.socket(), cert->config, t);
    cliente = *EndpointQuic::crear(red.socket(), nullptr, t);
    config_cliente = *preparar_cliente_directo(der);
  }
  std::shared_ptr<ConexionQuic> conectar(udp::endpoint destino = {}) {
    if (destino == udp::endpoint{}) destino = servidor->local();
    return cliente->conectar(destino, config_cliente);
  }
  std::shared_ptr<ConexionQuic> aceptar() { return servidor->async_aceptar(asio::use_future).get(); }

  Red& red;
  TransporteQuic transporte;
  Bytes der;
  std::shared_ptr<EndpointQuic> servidor, cliente;
  std::shared_ptr<const ConfigTls> config_cliente;
};

TEST(QuicCertificado, CadaSesionTieneSuPropioCertificado) {
  auto a = crear_certificado_sesion();
  auto b = crear_certificado_sesion();
  ASSERT_TRUE(a && b);
  EXPECT_GT(a->der.size(), 100u);
  EXPECT_NE(a->der, b->der);
  Fijado f{a->der};
  EXPECT_TRUE(fijado_verificar_certificado(f, a->der));
  EXPECT_FALSE(fijado_verificar_certificado(f, b->der));
  Bytes recortado(a->der.begin(), a->der.end() - 1);
  EXPECT_FALSE(fijado_verificar_certificado(f, recortado));
  EXPECT_NE(describir_fijado(f).find("Fijado"), std::string::npos);
}

TEST(Quic, SaludoYFlujoEnAmbosSentidos) {
  Red red;
  Par par(red);
  auto c = par.conectar();
  ASSERT_TRUE(c);
  auto s = par.aceptar();
  c->async_saludo(asio::use_future).get();
  s->async_saludo(asio::use_future).get();

  auto fc = c->async_abrir_flujo(asio::use_future).get();
  const Bytes hola = {'h', 'o', 'l', 'a'};
  asio::async_write(*fc, asio::buffer(hola), asio::use_future).get();
  auto fs = s->async_aceptar_flujo(asio::use_future).get();
  Bytes recibido(4);
  asio::async_read(*fs, asio::buffer(recibido), asio::use_future).get();
  EXPECT_EQ(recibido, hola);

  const Bytes respuesta = {0x01};
  asio::async_write(*fs, asio::buffer(respuesta), asio::use_future).get();
  fs->cerrar_escritura();
  EXPECT_EQ(leer_hasta_el_fin(*fc), respuesta);
  fc->cerrar_escritura();
  EXPECT_TRUE(leer_hasta_el_fin(*fs).empty());
}

TEST(Quic, UnCertificadoDistintoDelFijadoNoConecta) {
  Red red;
  Par par(red);
  auto otro = crear_certificado_sesion();
  ASSERT_TRUE(otro);
  auto config = *preparar_cliente_directo(otro->der);
  auto c = par.cliente->conectar(par.servidor->local(), config);
  ASSERT_TRUE(c);
  EXPECT_EQ(esperar<>([&](auto h) { c->async_saludo(h); }).ec, make_error_code(ErrorQuic::Tls));
}

TEST(Quic, CierreDeAplicacionLlegaConCodigoYRazon) {
  Red red;
  Par par(red);
  auto c = par.conectar();
  auto s = par.aceptar();
  c->async_saludo(asio::use_future).get();
  auto fc = c->async_abrir_flujo(asio::use_future).get();
  const Bytes llave(16, 7);
  asio::async_write(*fc, asio::buffer(llave), asio::use_future).get();
  auto fs = s->async_aceptar_flujo(asio::use_future).get();
  Bytes leida(16);
  asio::async_read(*fs, asio::buffer(leida), asio::use_future).get();
  s->cerrar(1, "llave");
  EXPECT_EQ(error_de_lectura(*fc), make_error_code(ErrorQuic::CerradaPorPar));
  EXPECT_EQ(c->cierre_par(), (CierreQuic{true, 1, "llave"}));
}

TEST(Quic, DireccionesSinIntentoPosible) {
  Red red;
  Par par(red);
  EXPECT_FALSE(par.cliente->conectar(udp::endpoint(asio::ip::make_address("::1"), 4000), par.config_cliente));
  EXPECT_FALSE(par.cliente->conectar(udp::endpoint(asio::ip::make_address("127.0.0.1"), 0), par.config_cliente));
}

// Datagrams that are not QUIC reach the same port during punching and STUN.
TEST(Quic, DatagramasAjenosSeDescartanSinRespuesta) {
  Red red;
  Par par(red);
  udp::socket ajeno = red.socket();
  const std::string basura[] = {"vurno", std::string("\x00\x01\x00\x00\x21\x12\xa4\x42" "abcdefghijkl", 20),
                                std::string(1200, '\xc3'), std::string(1, '\x40')};
  for (const auto& b : basura) ajeno.send_to(asio::buffer(b), par.servidor->local());
  // The server reads its datagrams in order: once a handshake that began
  // after them is done, any reply to them has already come back here.
  auto c = par.conectar();
  auto s = par.aceptar();
  c->async_saludo(asio::use_future).get();
  ajeno.non_blocking(true);
  std::array<char, 2048> buf;
  udp::endpoint de;
  error_code ec;
  ajeno.receive_from(asio::buffer(buf), de, 0, ec);
  EXPECT_EQ(ec, asio::error::would_block) << "the endpoint answered a stray datagram";
}

// The server's handlers run on its strand in the order it met each event,
// so counting accepted connections up and finished handshakes down gives
// the handshakes it ran at once.
TEST(Quic, ElTopeDeSaludosRetrasaPeroNoPierdeConexiones) {
  Red red;
  TransporteQuic t;
  t.max_saludos = 2;
  Par par(red, t);
  constexpr int N = 4;
  std::mutex m;
  int en_curso = 0, mayor = 0, hechos = 0;
  std::vector<std::shared_ptr<ConexionQuic>> servidores;
  std::promise<void> todos;
  std::function<void()> aceptar = [&] {
    par.servidor->async_aceptar([&](error_code ec, std::shared_ptr<ConexionQuic> s) {
      if (ec) return;
      std::lock_guard candado(m);
      mayor = std::max(mayor, ++en_curso);
      servidores.push_back(s);
      s->async_saludo([&](error_code ec) {
        std::lock_guard candado(m);
        --en_curso;
        EXPECT_FALSE(ec) << ec.message();
        if (++hechos == N) todos.set_value();
      });
      if (servidores.size() < N) aceptar();
    });
  };
  aceptar();
  std::vector<std::shared_ptr<ConexionQuic>> clientes;
  for (int i = 0; i < N; ++i) clientes.push_back(par.conectar());
  ASSERT_EQ(todos.get_future().wait_for(30s), std::future_status::ready) << "a connection was lost";
  for (auto& c : clientes) c->async_saludo(asio::use_future).get();
  std::lock_guard candado(m);
  EXPECT_LE(mayor, 2) << "more handshakes at once than the cap";
}

// Peers that finish their handshakes and then say nothing hold their
// connections for as long as the host waits on each for its key: past the
// cap of live connections, further ones get no answer at all.
TEST(Quic, LasConexionesQueCallanNoPasanDelTope) {
  Red red;
  auto cert = crear_certificado_sesion();
  ASSERT_TRUE(cert);
  const TransporteQuic t_servidor;
  auto servidor = *EndpointQuic::crear(red.socket(), cert->config, t_servidor);
  TransporteQuic t_cliente;
  t_cliente.rtt_inicial = 20ms;    // unanswered clients try again often...
  t_cliente.inactividad = 1000ms;  // ...for this long
  t_cliente.latido = 200ms;        // and answered ones stay alive
  auto cliente = *EndpointQuic::crear(red.socket(), nullptr, t_cliente);
  auto config = *preparar_cliente_directo(cert->der);

  std::mutex m;
  std::vector<std::shared_ptr<ConexionQuic>> aceptadas;  // held, as the host holds them
  std::function<void()> aceptar = [&] {
    servidor->async_aceptar([&](error_code ec, std::shared_ptr<ConexionQuic> s) {
      if (ec) return;
      {
        std::lock_guard candado(m);
        aceptadas.push_back(s);
      }
      aceptar();
    });
  };
  aceptar();

  constexpr int N = 100;
  std::vector<std::shared_ptr<ConexionQuic>> clientes;
  std::vector<std::future<error_code>> saludos;
  for (int i = 0; i < N; ++i) {
    clientes.push_back(cliente->conectar(servidor->local(), config));
    auto p = std::make_shared<std::promise<error_code>>();
    saludos.push_back(p->get_future());
    clientes.back()->async_saludo([p](error_code ec) { p->set_value(ec); });
  }
  std::size_t hechos = 0;
  for (auto& s : saludos) {
    ASSERT_EQ(s.wait_for(30s), std::future_status::ready);
    const error_code ec = s.get();
    if (!ec) {
      ++hechos;
    } else {
      EXPECT_EQ(ec, make_error_code(ErrorQuic::Inactiva)) << ec.message();
    }
  }
  std::lock_guard candado(m);
  std::printf("%d clients that never key: %zu handshakes done, %zu connections taken by the host (cap %zu)\n", N,
              hechos, aceptadas.size(), t_servidor.max_conexiones);
  EXPECT_EQ(hechos, t_servidor.max_conexiones);
  EXPECT_EQ(aceptadas.size(), t_servidor.max_conexiones);
}

// A UDP relay on loopback between the two endpoints that loses datagrams on
// purpose (`perdida` of them), keeps the viewer's last short-header packet
// and, once cut, forwards nothing and counts what the host still sends.
class Rele {
 public:
  Rele(Red& red, udp::endpoint servidor, double perdida = 0)
      : socket_(asio::make_strand(red.io), udp::endpoint(asio::ip::address_v4::loopback(), 0)),
        servidor_(servidor),
        perdida_(perdida) {
    recibir();
  }
  udp::endpoint local() const { return socket_.local_endpoint(); }
  void cortar() { cortado_ = true; }
  int del_servidor() const { return del_servidor_; }
  std::string ultimo() {
    std::lock_guard candado(m_);
    return ultimo_;
  }
  // Sends `paquete` to the host from the viewer's own path.
  void repetir(std::string paquete, int veces) {
    asio::post(socket_.get_executor(), [this, paquete, veces] {
      for (int i = 0; i < veces && !cerrado_; ++i) {
        error_code ignorado;
        socket_.send_to(asio::buffer(paquete), servidor_, 0, ignorado);
      }
    });
  }
  // Waits for the last receive to come back, so no handler outlives us.
  ~Rele() {
    asio::post(socket_.get_executor(), [this] {
      cerrado_ = true;
      socket_.close();
    });
    terminado_.get_future().get();
  }

 private:
  void recibir() {
    socket_.async_receive_from(asio::buffer(bufer_), de_, [this](error_code ec, std::size_t n) {
      if (ec || cerrado_) {
        terminado_.set_value();
        return;
      }
      if (de_ == servidor_) {
        if (cortado_) ++del_servidor_;
      } else {
        cliente_ = de_;
        if (n > 0 && (bufer_[0] & 0x80) == 0) {
          std::lock_guard candado(m_);
          ultimo_.assign(reinterpret_cast<const char*>(bufer_.data()), n);
        }
      }
      if (!cortado_ && azar_() % 1000 >= perdida_ * 1000) {
        error_code ignorado;
        socket_.send_to(asio::buffer(bufer_.data(), n), de_ == servidor_ ? cliente_ : servidor_, 0, ignorado);
      }
      recibir();
    });
  }
  udp::socket socket_;
  udp::endpoint servidor_, cliente_, de_;
  double perdida_;
  std::minstd_rand azar_{12345};
  std::atomic<bool> cortado_{false};
  std::atomic<int> del_servidor_{0};
  bool cerrado_ = false;  // on the socket's strand
  std::mutex m_;
  std::string ultimo_;
  std::promise<void> terminado_;
  std::array<std::uint8_t, 65536> bufer_{};
};

// Packets that keep coming for a connection we closed, from its own path
// and from anyone who learnt its id, draw a few repeats of the close on
// that path only.
TEST(Quic, PaquetesParaUnaConexionCerradaTraenPocosCierres) {
  Red red;
  Par par(red);
  Rele espia(red, par.servidor->local());
  auto c = par.conectar(espia.local());
  auto s = par.aceptar();
  c->async_saludo(asio::use_future).get();
  auto fc = c->async_abrir_flujo(asio::use_future).get();
  const Bytes x = {'x'};
  asio::async_write(*fc, asio::buffer(x), asio::use_future).get();
  auto fs = s->async_aceptar_flujo(asio::use_future).get();
  Bytes leido(1);
  asio::async_read(*fs, asio::buffer(leido), asio::use_future).get();

  s->cerrar(1, "llave");
  EXPECT_EQ(error_de_lectura(*fc), make_error_code(ErrorQuic::CerradaPorPar));
  espia.cortar();
  const std::string paquete = espia.ultimo();
  ASSERT_FALSE(paquete.empty()) << "the viewer sent no short-header packet";

  udp::socket ajeno = red.socket();
  ajeno.non_blocking(true);
  // At least 40 bursts; more while no probe period has passed yet (a loaded
  // machine stretches it), up to 400.
  constexpr int MINIMO_RAFAGAS = 40, MAXIMO_RAFAGAS = 400, POR_RAFAGA = 10;
  int rafagas = 0;
  while (rafagas < MINIMO_RAFAGAS || (rafagas < MAXIMO_RAFAGAS && espia.del_servidor() == 0)) {
    espia.repetir(paquete, POR_RAFAGA);
    for (int j = 0; j < POR_RAFAGA; ++j) ajeno.send_to(asio::buffer(paquete), par.servidor->local());
    std::this_thread::sleep_for(5ms);
    ++rafagas;
  }
  std::this_thread::sleep_for(50ms);
  int al_ajeno = 0;
  std::array<char, 2048> b;
  for (;;) {
    udp::endpoint de;
    error_code ec;
    ajeno.receive_from(asio::buffer(b), de, 0, ec);
    if (ec) break;
    ++al_ajeno;
  }
  std::printf("%d packets for a closed connection from its path and %d from elsewhere: %d closes again on its path, "
              "%d elsewhere\n",
              rafagas * POR_RAFAGA, rafagas * POR_RAFAGA, espia.del_servidor(), al_ajeno);
  EXPECT_EQ(al_ajeno, 0) << "the close went to a sender that is not the connection's path";
  EXPECT_GE(espia.del_servidor(), 1) << "a peer that missed the close never got it again";
  EXPECT_LE(espia.del_servidor(), 3);
}

void transferir(Par& par, std::shared_ptr<ConexionQuic> c, std::size_t bytes) {
  auto s = par.aceptar();
  c->async_saludo(asio::use_future).get();
  auto fc = c->async_abrir_flujo(asio::use_future).get();
  const Bytes ida = patron(bytes, 1), vuelta = patron(bytes, 2);
  // The host learns of the stream with its first bytes.
  auto escribir_ida = std::async(std::launch::async, [&] {
    asio::async_write(*fc, asio::buffer(ida), asio::use_future).get();
    fc->cerrar_escritura();
  });
  auto fs = s->async_aceptar_flujo(asio::use_future).get();
  auto escribir_vuelta = std::async(std::launch::async, [&] {
    asio::async_write(*fs, asio::buffer(vuelta), asio::use_future).get();
    fs->cerrar_escritura();
  });
  auto leida_vuelta = std::async(std::launch::async, [&] { return leer_hasta_el_fin(*fc); });
  const Bytes leida_ida = leer_hasta_el_fin(*fs);
  escribir_ida.get();
  escribir_vuelta.get();
  EXPECT_TRUE(leida_ida == ida) << "bytes lost or reordered towards the host";
  EXPECT_TRUE(leida_vuelta.get() == vuelta) << "bytes lost or reordered towards the viewer";
}

TEST(Quic, MuchosDatosEnAmbosSentidosLleganEnteros) {
  Red red;
  Par par(red);
  transferir(par, par.conectar(), 24 * MIB);
}

// Lost packets are sent again from the buffer that holds every byte until
// the peer acknowledges it.
TEST(Quic, ConPerdidasTodoLlegaEnOrden) {
  Red red;
  Par par(red);
  Rele perdedor(red, par.servidor->local(), 0.05);
  transferir(par, par.conectar(perdedor.local()), 2 * MIB);
}

// A reader that does not read holds the writer back: writes stop completing
// once the windows and the send buffer are full, and nothing is lost.
TEST(Quic, ElLectorLentoFrenaAlEscritor) {
  Red red;
  TransporteQuic t;
  t.ventana_flujo = t.ventana_flujo_max = 1 * MIB;
  t.ventana_conexion = t.ventana_conexion_max = 1 * MIB;
  t.bufer_envio = 1 * MIB;
  Par par(red, t);
  auto c = par.conectar();
  auto s = par.aceptar();
  c->async_saludo(asio::use_future).get();
  auto fc = c->async_abrir_flujo(asio::use_future).get();
  const Bytes datos = patron(8 * MIB, 3);
  std::atomic<std::size_t> aceptados{0};
  auto escritor = std::async(std::launch::async, [&] {
    std::size_t hecho = 0;
    while (hecho < datos.size()) {
      const std::size_t n = std::min<std::size_t>(64 * 1024, datos.size() - hecho);
      hecho += fc->async_write_some(asio::buffer(datos.data() + hecho, n), asio::use_future).get();
      aceptados = hecho;
    }
    fc->cerrar_escritura();
  });
  auto fs = s->async_aceptar_flujo(asio::use_future).get();
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(aceptados.load(), 3 * MIB) << "the writer ran ahead of a reader that reads nothing";
  EXPECT_TRUE(leer_hasta_el_fin(*fs) == datos);
  escritor.get();
}

TEST(Quic, ElLatidoMantieneViva_YSinPaquetesSeCierraPorInactividad) {
  Red red;
  TransporteQuic t;
  t.inactividad = 400ms;
  t.latido = 100ms;
  Par par(red, t);
  Rele perdedor(red, par.servidor->local());
  auto c = par.conectar(perdedor.local());
  auto s = par.aceptar();
  c->async_saludo(asio::use_future).get();
  auto fc = c->async_abrir_flujo(asio::use_future).get();
  std::this_thread::sleep_for(1200ms);  // three idle periods, kept alive
  const Bytes x = {'x'};
  asio::async_write(*fc, asio::buffer(x), asio::use_future).get();
  auto fs = s->async_aceptar_flujo(asio::use_future).get();
  Bytes leido(1);
  asio::async_read(*fs, asio::buffer(leido), asio::use_future).get();
  EXPECT_EQ(leido, x);

  perdedor.cortar();
  EXPECT_EQ(error_de_lectura(*fs), make_error_code(ErrorQuic::Inactiva));
}

// Bytes already written when the last handle goes still reach the peer: a
// session's last message is written just before its stream is dropped.
TEST(Quic, SoltarTrasEscribirEntregaLoPendiente) {
  Red red;
  Par par(red);
  auto c = par.conectar();
  auto s = par.aceptar();
  c->async_saludo(asio::use_future).get();
  auto fc = c->async_abrir_flujo(asio::use_future).get();
  const Bytes datos = patron(3 * MIB, 4);
  asio::async_write(*fc, asio::buffer(datos), asio::use_future).get();
  fc->cerrar_escritura();
  fc.reset();
  c.reset();
  auto fs = s->async_aceptar_flujo(asio::use_future).get();
  EXPECT_TRUE(leer_hasta_el_fin(*fs) == datos);
}

// A connection whose one stream has carried a byte to the peer, which
// accepted and read it.
struct FlujoEnUso {
  explicit FlujoEnUso(Par& par) : c(par.conectar()), s(par.aceptar()) {
    c->async_saludo(asio::use_future).get();
    fc = c->async_abrir_flujo(asio::use_future).get();
    const Bytes x = {'x'};
    asio::async_write(*fc, asio::buffer(x), asio::use_future).get();
    fs = s->async_aceptar_flujo(asio::use_future).get();
    Bytes leido(1);
    asio::async_read(*fs, asio::buffer(leido), asio::use_future).get();
  }
  std::shared_ptr<ConexionQuic> c, s;
  std::shared_ptr<FlujoQuic> fc, fs;
};

// A read left waiting holds its stream and connection; giving the stream up
// ends that read at once, and once the handles go the connection closes for
// the other side.
TEST(Quic, AbandonarElFlujoTerminaLaLecturaYLoSuelta) {
  Red red;
  Par par(red);
  FlujoEnUso u(par);
  auto& [c, s, fc, fs] = u;

  auto fin = std::make_shared<std::promise<error_code>>();
  auto futuro = fin->get_future();
  fc->leer(std::make_shared<Bytes>(8), [fin](error_code ec, std::size_t) { fin->set_value(ec); });
  fc->abandonar();
  ASSERT_EQ(futuro.wait_for(10s), std::future_status::ready) << "the read was not ended";
  EXPECT_EQ(futuro.get(), asio::error::operation_aborted);

  fc.reset();
  c.reset();
  auto cierre = std::make_shared<std::promise<error_code>>();
  auto cerrada = cierre->get_future();
  std::array<std::uint8_t, 1> uno;
  fs->async_read_some(asio::buffer(uno), [cierre](error_code ec, std::size_t) { cierre->set_value(ec); });
  ASSERT_EQ(cerrada.wait_for(10s), std::future_status::ready) << "the connection outlived its handles";
  EXPECT_EQ(cerrada.get(), make_error_code(ErrorQuic::CerradaPorPar));
}

TEST(Quic, SoltarLaConexionLaCierraParaElOtroLado) {
  Red red;
  Par par(red);
  FlujoEnUso u(par);
  auto& [c, s, fc, fs] = u;
  fc.reset();
  c.reset();
  EXPECT_EQ(error_de_lectura(*fs), make_error_code(ErrorQuic::CerradaPorPar));
}

}  // namespace
}  // namespace encuentro::directa
