#include <utility>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <sys/socket.h>

#include "apoyo/apagar_red.hpp"
#include "apoyo/aparejo.hpp"
#include "apoyo/coturn.hpp"
#include "apoyo/esperar.hpp"
#include "apoyo/relevo_falso.hpp"
#include "directa/tarea.hpp"

namespace encuentro::directa {
namespace {

using prueba::Lado;
using prueba::opciones;
using prueba::RelevoFalso;
using prueba::tiempos_de_prueba;
using prueba::unir;
namespace asio = boost::asio;
using asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

struct Red {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> trabajo = asio::make_work_guard(io);
  std::thread hilos[2] = {std::thread([this] { io.run(); }), std::thread([this] { io.run(); })};
  ~Red() {
    prueba::apagar_red(io, trabajo, hilos);
  }
  asio::any_io_executor ex() { return io.get_executor(); }
};

#define EXPECT_RESULTADO(real, esperado) EXPECT_EQ(nombre_resultado(real), nombre_resultado(esperado))

TEST(TareaDirecta, SinOpcionesNoEnviaNada) {
  Red red;
  Lado lado;
  lado.lanzar(red.ex(), std::nullopt);
  EXPECT_RESULTADO(lado.fin(), ResultadoDirecta::SinOpciones);
  EXPECT_TRUE(lado.relevo->enviados().empty());
}

TEST(TareaDirecta, NoPermitidaEnviaSoloCandidatosGuion) {
  Red red;
  Lado lado;
  auto o = opciones(true);
  o.permitir = false;
  lado.lanzar(red.ex(), o);
  EXPECT_RESULTADO(lado.fin(), ResultadoDirecta::NoPermitido);
  EXPECT_EQ(lado.relevo->enviados(), std::vector<std::string>{"CANDIDATOS -"});
}

// The whole direct path on loopback: candidates over the relay, QUIC with
// the pinned certificate, the key check, and the hand-over of the stream.
TEST(TareaDirecta, AmbosLadosPasanAlFlujoDirecto) {
  Red red;
  Lado anfitrion, visor;
  unir(anfitrion, visor);
  auto entrega_anfitrion = anfitrion.relevo->entrega();
  auto entrega_visor = visor.relevo->entrega();
  anfitrion.lanzar(red.ex(), opciones(true));
  visor.lanzar(red.ex(), opciones(false));
  EXPECT_RESULTADO(anfitrion.fin(), ResultadoDirecta::Entregado);
  EXPECT_RESULTADO(visor.fin(), ResultadoDirecta::Entregado);

  auto texto_anfitrion = leer_candidatos(anfitrion.relevo->enviados().at(0));
  ASSERT_TRUE(texto_anfitrion);
  EXPECT_TRUE(texto_anfitrion->certificado);
  ASSERT_EQ(texto_anfitrion->direcciones.size(), 1u);
  EXPECT_EQ(texto_anfitrion->direcciones[0].address(), asio::ip::address_v4::loopback());
  auto texto_visor = leer_candidatos(visor.relevo->enviados().at(0));
  ASSERT_TRUE(texto_visor);
  EXPECT_FALSE(texto_visor->certificado);

  auto fa = entrega_anfitrion.get();
  auto fv = entrega_visor.get();
  // The first bytes each side reads are the peer's session bytes, not key-check bytes.
  const Bytes de_visor = {'S', 'E', 'S', 'I', 'O', 'N'};
  prueba::escribir_todo(*fv->escritura, de_visor);
  EXPECT_EQ(prueba::leer_todo(*fa->lectura, de_visor.size()), de_visor);
  const Bytes de_anfitrion = {9, 8, 7};
  prueba::escribir_todo(*fa->escritura, de_anfitrion);
  EXPECT_EQ(prueba::leer_todo(*fv->lectura, de_anfitrion.size()), de_anfitrion);
}

TEST(TareaDirecta, UnCertificadoCambiadoEnElCaminoDejaLaSesionEnElRelevo) {
  Red red;
  Lado anfitrion, visor;
  unir(anfitrion, visor);
  auto otro = crear_certificado_sesion();
  ASSERT_TRUE(otro);
  anfitrion.relevo->alterar = [&](std::string t) {
    auto c = leer_candidatos(t);
    c->certificado = otro->der;
    return texto_candidatos(*c);
  };
  anfitrion.lanzar(red.ex(), opciones(true));
  visor.lanzar(red.ex(), opciones(false));
  EXPECT_RESULTADO(visor.fin(), ResultadoDirecta::SinConexion);
  EXPECT_RESULTADO(anfitrion.fin(), ResultadoDirecta::SinConexion);
}

// The test plays the viewer: a wrong key gets CONNECTION_CLOSE 1 "llave",
// and the host goes on waiting; the right key then wins.
TEST(TareaDirecta, LlaveEquivocadaCierraConLlaveYElAnfitrionSigueEsperando) {
  Red red;
  Lado anfitrion;
  anfitrion.lanzar(red.ex(), opciones(true));
  auto texto = leer_candidatos(anfitrion.relevo->primer_enviado());
  ASSERT_TRUE(texto && texto->certificado);
  auto entrega = anfitrion.relevo->entrega();
  anfitrion.relevo->recibir("CANDIDATOS 127.0.0.1:9");

  auto endpoint = *EndpointQuic::crear(udp::socket(red.io, udp::endpoint(udp::v4(), 0)), nullptr);
  auto cliente = *preparar_cliente_directo(*texto->certificado);
  {
    auto c = endpoint->conectar(texto->direcciones.at(0), cliente);
    c->async_saludo(asio::use_future).get();
    auto f = c->async_abrir_flujo(asio::use_future).get();
    LlaveDirecta mala = texto->llave;
    mala.bytes[0] ^= 0xff;
    asio::async_write(*f, asio::buffer(mala.bytes), asio::use_future).get();
    std::array<std::uint8_t, 1> uno;
    EXPECT_TRUE(prueba::esperar<std::size_t>([&](auto h) { asio::async_read(*f, asio::buffer(uno), h); }).ec);
    EXPECT_EQ(c->cierre_par(), (CierreQuic{true, 1, "llave"}));
  }
  auto c = endpoint->conectar(texto->direcciones.at(0), cliente);
  c->async_saludo(asio::use_future).get();
  auto f = c->async_abrir_flujo(asio::use_future).get();
  asio::async_write(*f, asio::buffer(texto->llave.bytes), asio::use_future).get();
  std::array<std::uint8_t, 1> si{};
  asio::async_read(*f, asio::buffer(si), asio::use_future).get();
  EXPECT_EQ(si[0], 0x01);
  EXPECT_RESULTADO(anfitrion.fin(), ResultadoDirecta::Entregado);
  auto fa = entrega.get();
  const Bytes sesion = {'h'};
  asio::async_write(*f, asio::buffer(sesion), asio::use_future).get();
  EXPECT_EQ(prueba::leer_todo(*fa->lectura, 1), sesion);
}

// The test plays a host that reads the key and never answers.
TEST(TareaDirecta, UnAnfitrionQueNoContestaLaLlaveSeAbandona) {
  Red red;
  auto cert = crear_certificado_sesion();
  ASSERT_TRUE(cert);
  auto servidor = *EndpointQuic::crear(udp::socket(red.io, udp::endpoint(asio::ip::address_v4::loopback(), 0)),
                                       cert->config);
  Candidatos falso;
  falso.direcciones = {servidor->local()};
  falso.certificado = cert->der;
  falso.llave = LlaveDirecta::aleatoria();

  Lado visor;
  visor.lanzar(red.ex(), opciones(false));
  // Timed from before the viewer can send its key, so its key limit always
  // fits inside the span however late this thread sees the key.
  const auto inicio = Reloj::now();
  visor.relevo->recibir(texto_candidatos(falso));
  auto c = servidor->async_aceptar(asio::use_future).get();
  auto f = c->async_aceptar_flujo(asio::use_future).get();
  std::array<std::uint8_t, 16> llave{};
  asio::async_read(*f, asio::buffer(llave), asio::use_future).get();
  EXPECT_TRUE(falso.llave.igual(llave));
  EXPECT_RESULTADO(visor.fin(), ResultadoDirecta::FalloLlave);
  EXPECT_GE(Reloj::now() - inicio, 200ms) << "the viewer gave up before its key limit";
}

TEST(TareaDirecta, TextosDelParQueTerminanElIntento) {
  struct Caso {
    bool es_anfitrion;
    std::optional<std::string> texto;  // nothing: the relay ended
    ResultadoDirecta esperado;
  };
  const std::string cert_hex = "CANDIDATOS 127.0.0.1:9 " + std::string(32, 'a') + " 3082";
  const Caso casos[] = {
      {false, "CANDIDATOS 127.0.0.1:9", ResultadoDirecta::SinCertificado},
      {true, std::nullopt, ResultadoDirecta::Detenida},
      {true, "CANDIDATOS a b", ResultadoDirecta::TextoIlegible},
      {false, "CANDIDATOS -", ResultadoDirecta::SinDireccionesPar},
      {false, "CANDIDATOS nada," + cert_hex.substr(11), ResultadoDirecta::SinConexion},  // bad DER
      {false, "CANDIDATOS [::1]:9 " + std::string(32, 'a') + " 3082", ResultadoDirecta::SinConexion},
  };
  for (const auto& c : casos) {
    Red red;
    Lado lado;
    lado.lanzar(red.ex(), opciones(c.es_anfitrion));
    lado.relevo->primer_enviado();
    lado.relevo->recibir(c.texto);
    EXPECT_RESULTADO(lado.fin(), c.esperado) << c.texto.value_or("(relay ended)");
  }
}

TEST(TareaDirecta, SinTextoDelParSeRindeAlPlazo) {
  Red red;
  Lado lado;
  auto t = tiempos_de_prueba();
  t.espera_candidatos = 200ms;
  const auto inicio = Reloj::now();
  lado.lanzar(red.ex(), opciones(false), t);
  EXPECT_RESULTADO(lado.fin(), ResultadoDirecta::SinTextoPar);
  EXPECT_GE(Reloj::now() - inicio, 200ms);
}

// A UDP socket standing in for the peer's candidate address.
struct Destino {
  explicit Destino(Red& red) : socket(red.io, udp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    socket.non_blocking(true);
  }
  std::vector<std::string> recibidos() {
    std::vector<std::string> r;
    std::array<char, 2048> b;
    for (;;) {
      udp::endpoint de;
      boost::system::error_code ec;
      std::size_t n = socket.receive_from(asio::buffer(b), de, 0, ec);
      if (ec) return r;
      r.emplace_back(b.data(), n);
    }
  }
  udp::socket socket;
};

TEST(TareaDirecta, LaPerforacionVaHastaElPlazoYSeDetiene) {
  Red red;
  Destino destino(red);
  Lado anfitrion;
  anfitrion.lanzar(red.ex(), opciones(true));
  anfitrion.relevo->primer_enviado();
  anfitrion.relevo->recibir("CANDIDATOS 127.0.0.1:" + std::to_string(destino.socket.local_endpoint().port()) +
                            ",[::1]:7");
  EXPECT_RESULTADO(anfitrion.fin(), ResultadoDirecta::SinConexion);
  auto durante = destino.recibidos();
  ASSERT_GE(durante.size(), 20u);
  for (const auto& d : durante) EXPECT_EQ(d, "vurno");
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(destino.recibidos().empty()) << "punching went on after the attempt ended";
}

// A peer that lists one address of ours 16 times: that address gets one
// punching datagram per round and at most one QUIC connection attempt,
// whatever the attempt lasts.
TEST(TareaDirecta, UnaDireccionRepetidaNoMultiplicaLoQueSeLeEnvia) {
  for (const bool es_anfitrion : {true, false}) {
    Red red;
    Destino destino(red);
    const int bufer = 8 << 20;  // room for all that a faulty punch would send
    ::setsockopt(destino.socket.native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &bufer, sizeof bufer);
    Lado lado;
    lado.lanzar(red.ex(), opciones(es_anfitrion));
    auto cert = crear_certificado_sesion();
    Candidatos c;
    c.direcciones.assign(MAX_DIRECCIONES_PAR, destino.socket.local_endpoint());
    if (!es_anfitrion) c.certificado = cert->der;
    lado.relevo->primer_enviado();
    lado.relevo->recibir(texto_candidatos(c));
    EXPECT_RESULTADO(lado.fin(), ResultadoDirecta::SinConexion);
    std::size_t perforaciones = 0;
    std::set<std::string> conexiones;  // by the destination id of their Initial packets
    for (const auto& d : destino.recibidos()) {
      if (d == DATAGRAMA_PERFORAR) {
        ++perforaciones;
      } else if (d.size() > 6 && (d[0] & 0x80)) {
        conexiones.insert(d.substr(6, static_cast<std::uint8_t>(d[5])));
      }
    }
    std::printf("%s: %zu punching datagrams and %zu QUIC connections to one address listed %zu times\n",
                es_anfitrion ? "host" : "viewer", perforaciones, conexiones.size(), MAX_DIRECCIONES_PAR);
    EXPECT_GE(perforaciones, 20u);
    EXPECT_LE(perforaciones, static_cast<std::size_t>(tiempos_de_prueba().perforar.max_rondas));
    EXPECT_EQ(conexiones.size(), es_anfitrion ? 0u : 1u);
  }
}

TEST(TareaDirecta, DetenerEnCualquierPasoTerminaYParaLaPerforacion) {
  Red red;
  Destino destino(red);
  Lado visor;
  visor.lanzar(red.ex(), opciones(false));
  auto cert = crear_certificado_sesion();
  Candidatos c;
  c.direcciones = {destino.socket.local_endpoint()};
  c.certificado = cert->der;
  visor.relevo->primer_enviado();
  visor.relevo->recibir(texto_candidatos(c));
  std::this_thread::sleep_for(100ms);
  visor.tarea->detener();
  EXPECT_RESULTADO(visor.fin(), ResultadoDirecta::Detenida);
  destino.recibidos();
  std::this_thread::sleep_for(100ms);
  for (const auto& d : destino.recibidos()) EXPECT_NE(d, "vurno") << "punching went on after the stop";

  Lado esperando;
  esperando.lanzar(red.ex(), opciones(true));
  esperando.relevo->primer_enviado();
  esperando.tarea->detener();
  EXPECT_RESULTADO(esperando.fin(), ResultadoDirecta::Detenida);
}

TEST(TareaDirecta, SiElPuenteYaNoEsperaElFlujoSeSuelta) {
  Red red;
  Lado anfitrion, visor;
  unir(anfitrion, visor);
  anfitrion.relevo->acepta_entrega = false;
  anfitrion.lanzar(red.ex(), opciones(true));
  visor.lanzar(red.ex(), opciones(false));
  EXPECT_RESULTADO(anfitrion.fin(), ResultadoDirecta::PuenteAusente);
  EXPECT_RESULTADO(visor.fin(), ResultadoDirecta::Entregado);
}

// With the rendezvous server elsewhere, each side lists its interfaces and
// then what a real STUN server reports (loopback here, which the interface
// filter never lists), and the session still moves.
TEST(TareaDirecta, ConServidorRemotoLaDireccionDelStunEntraEnLosCandidatos) {
  prueba::Coturn coturn;
  if (!coturn.lanzado()) SALTAR_SIN_APAREJO("turnserver (package coturn) is not installed");
  {
    asio::io_context io;  // wait until it answers
    udp::socket s(io, udp::endpoint(udp::v4(), 0));
    std::vector<DireccionUdp> r;
    for (int i = 0; i < 50 && r.empty(); ++i) {
      asio::co_spawn(io, consultar_stun(s, Reloj::now() + 100ms, {coturn.servidor()}),
                     [&](std::exception_ptr, std::vector<DireccionUdp> v) { r = v; });
      io.run();
      io.restart();
    }
    ASSERT_FALSE(r.empty()) << "the STUN server did not come up";
  }
  Red red;
  Lado anfitrion, visor;
  unir(anfitrion, visor);
  auto t = tiempos_de_prueba();
  t.servidores_stun = {coturn.servidor()};
  auto o_anfitrion = opciones(true), o_visor = opciones(false);
  o_anfitrion.remoto = o_visor.remoto = true;
  anfitrion.lanzar(red.ex(), o_anfitrion, t);
  visor.lanzar(red.ex(), o_visor, t);
  EXPECT_RESULTADO(anfitrion.fin(), ResultadoDirecta::Entregado);
  EXPECT_RESULTADO(visor.fin(), ResultadoDirecta::Entregado);
  auto texto = leer_candidatos(anfitrion.relevo->enviados().at(0));
  ASSERT_TRUE(texto);
  ASSERT_FALSE(texto->direcciones.empty());
  EXPECT_EQ(texto->direcciones.back().address(), asio::ip::address_v4::loopback());
  for (std::size_t i = 0; i + 1 < texto->direcciones.size(); ++i) {
    EXPECT_FALSE(texto->direcciones[i].address().is_loopback()) << "an interface candidate on loopback";
  }
}

TEST(Perforar, VeinteRondasRapidasYLuegoLentas) {
  const TiemposPerforar t;
  EXPECT_EQ(pausa_tras_ronda(1, t), 50ms);
  EXPECT_EQ(pausa_tras_ronda(19, t), 50ms);
  EXPECT_EQ(pausa_tras_ronda(20, t), 200ms);  // the 21st round comes 200 ms after the 20th
  EXPECT_EQ(pausa_tras_ronda(100, t), 200ms);
}

}  // namespace
}  // namespace encuentro::directa
