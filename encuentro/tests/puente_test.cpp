// The relay bridge on calls joined by the test server: bytes both ways, the
// keep-alive, the candidates, and the switch onto a stand-in direct stream
// (a loopback TCP connection) without losing or reordering a byte.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <random>
#include <thread>

#include "apoyo/cliente_prueba.hpp"
#include "apoyo/directa_prueba.hpp"
#include "apoyo/servidor_encuentro.hpp"
#include "cliente/entorno_red.hpp"
#include "llamadas/llamadas.hpp"
#include "cliente/peticiones.hpp"
#include "puente/puente.hpp"

namespace encuentro {
namespace {

using namespace std::chrono_literals;
using prueba::DirectaPrueba;
using prueba::Sentido;
using prueba::ServidorEncuentro;
using prueba::TipoTrama;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kId = 123456789;

TiemposPuente tiempos_cortos() {
  TiemposPuente t;
  t.ping = 10s;  // out of the way unless a test wants it
  t.plazo_de_cambio = 300ms;
  t.gracia_bomba = 300ms;
  t.gracia_escritor = 300ms;
  return t;
}

ResultadoEncuentro<nucleo::Descriptor> puentear(ConexionWs conexion, std::optional<OpcionesDirecta> directa,
                                                OpcionesPuente opciones) {
  using R = ResultadoEncuentro<nucleo::Descriptor>;
  auto caja = std::make_shared<std::optional<ConexionWs>>(std::move(conexion));
  auto r = EntornoRed::obtener().esperar<R>([caja, directa = std::move(directa),
                                             opciones = std::move(opciones)](Enviador<R> e) mutable {
    auto canal = std::make_shared<Enviador<R>>(std::move(e));
    abrir_puente(std::move(**caja), std::move(directa), [canal](R r) { canal->enviar(std::move(r)); },
                 std::move(opciones));
  });
  if (!r) return FalloEncuentro(ErrorEncuentro::respuesta_invalida(kTareaSinRespuesta));
  return std::move(*r);
}

bool escribir_todo(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k, n -= static_cast<std::size_t>(k);
  }
  return true;
}
bool escribir_texto(int fd, const std::string& t) {
  return escribir_todo(fd, reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
}

// Exactly n bytes, or fewer when the stream ended or `plazo` passed quietly.
Bytes leer(int fd, std::size_t n, std::chrono::milliseconds plazo = 5s) {
  Bytes b(n);
  std::size_t hay = 0;
  while (hay < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(plazo.count())) <= 0) break;
    ssize_t k = ::recv(fd, b.data() + hay, n - hay, 0);
    if (k <= 0) break;
    hay += static_cast<std::size_t>(k);
  }
  b.resize(hay);
  return b;
}
std::string leer_texto(int fd, std::size_t n) {
  auto b = leer(fd, n);
  return {b.begin(), b.end()};
}

// True when the stream ends (whatever bytes come first are dropped).
bool termina(int fd, std::chrono::milliseconds plazo = 5s) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(plazo.count())) <= 0) return false;
    std::uint8_t b[4096];
    ssize_t k = ::recv(fd, b, sizeof b, 0);
    if (k <= 0) return true;
  }
}

bool esperar_que(const std::function<bool()>& c) {
  for (int i = 0; i < 500; ++i) {
    if (c()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The bytes one side of a test session writes: the same generator gives
// the reader what to expect.
Bytes flujo(std::uint32_t semilla, std::size_t n) {
  std::mt19937 g(semilla);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(g());
  return b;
}

class Puente : public ::testing::Test {
 protected:
  void SetUp() override {}

  void iniciar(bool directo) {
    prueba::OpcionesServidor o;
    o.directo = directo;
    servidor_ = std::make_unique<ServidorEncuentro>(o);
    Identidad anfitrion;
    anfitrion.id = kId;
    anfitrion.ficha.fill(0x33);
    servidor_->dar_de_alta(anfitrion);
    auto r = prueba::pedir(servidor_->servidor(), peticion_registrar(anfitrion, std::nullopt).value(), "OK");
    ASSERT_TRUE(r);
    registro_.emplace(std::move(r->conexion));
  }

  // Both legs of one joined call, before any bridge.
  std::pair<LlamadaUnida, LlamadaUnida> unir(std::function<void()> al_pasar_visor = [] {}) {
    auto [e_visor, r_visor] = canal_unico<RespuestaUnion>();
    unir_llamada(servidor_->servidor(), "LLAMAR 123456789 -", std::move(al_pasar_visor), true, false,
                 std::move(e_visor));
    auto aviso = prueba::leer_mensaje(*registro_);
    EXPECT_TRUE(aviso);
    auto [e_anf, r_anf] = canal_unico<RespuestaUnion>();
    unir_llamada(servidor_->servidor(), "ATENDER " + aviso->datos.substr(8), [] {}, true, true, std::move(e_anf));
    auto anf = r_anf.esperar();
    auto vis = r_visor.esperar();
    EXPECT_TRUE(anf && *anf && vis && *vis);
    return {std::move(**vis), std::move(**anf)};
  }

  // Connection numbers of the two legs at the server.
  prueba::Union union_() {
    auto u = servidor_->uniones();
    EXPECT_FALSE(u.empty());
    return u.empty() ? prueba::Union{} : u.back();
  }

  std::vector<prueba::Trama> de(std::uint64_t conexion, Sentido sentido = Sentido::Entrada) {
    std::vector<prueba::Trama> t;
    for (auto& x : servidor_->tramas())
      if (x.conexion == conexion && x.sentido == sentido) t.push_back(x);
    return t;
  }

  std::unique_ptr<ServidorEncuentro> servidor_;
  std::optional<ConexionWs> registro_;
};

TEST_F(Puente, SoloReleLlevaBytesEnAmbosSentidos) {
  iniciar(false);
  auto [visor, anfitrion] = unir();
  ASSERT_FALSE(visor.directa);
  auto sv = puentear(std::move(visor.conexion), std::nullopt, {tiempos_cortos()});
  auto sa = puentear(std::move(anfitrion.conexion), std::nullopt, {tiempos_cortos()});
  ASSERT_TRUE(sv && sa);
  auto ida = flujo(1, 300000), vuelta = flujo(2, 5000);
  std::thread escritor([&] { escribir_todo(sv->fd(), ida.data(), ida.size()); });
  EXPECT_EQ(leer(sa->fd(), ida.size()), ida);
  escritor.join();
  ASSERT_TRUE(escribir_todo(sa->fd(), vuelta.data(), vuelta.size()));
  EXPECT_EQ(leer(sv->fd(), vuelta.size()), vuelta);

  // Without options nothing but Binary frames of at most one local read.
  auto u = union_();
  for (auto c : {u.llamador, u.anfitrion}) {
    auto tramas = de(c);
    for (std::size_t i = 1; i < tramas.size(); ++i) {
      EXPECT_EQ(tramas[i].tipo, TipoTrama::Binario) << tramas[i].datos.substr(0, 20);
      EXPECT_LE(tramas[i].datos.size(), kLecturaLocal);
    }
  }

  // The viewer's close ends the relay and then the host's bridge.
  sv->cerrar();
  EXPECT_TRUE(termina(sa->fd()));
}

TEST_F(Puente, UnPingPorPeriodoSinTrafico) {
  iniciar(false);
  auto [visor, anfitrion] = unir();
  auto t = tiempos_cortos();
  t.ping = 100ms;
  auto sv = puentear(std::move(visor.conexion), std::nullopt, {t});
  ASSERT_TRUE(sv);
  std::this_thread::sleep_for(650ms);
  std::size_t pings = 0;
  for (auto& x : de(union_().llamador))
    if (x.tipo == TipoTrama::Ping) ++pings;
  // Timers may run late on a loaded machine, never early.
  EXPECT_GE(pings, 2u);
  EXPECT_LE(pings, 6u);
}

TEST_F(Puente, SoloElPrimerCandidatosLlegaALaTarea) {
  iniciar(true);
  auto [visor, anfitrion] = unir();
  ASSERT_TRUE(visor.directa);
  DirectaPrueba directa;
  auto sv = puentear(std::move(visor.conexion), std::move(visor.directa),
                     {tiempos_cortos(), directa.fabrica("CANDIDATOS del visor")});
  ASSERT_TRUE(sv);
  ConexionWs& otro = anfitrion.conexion;  // the test plays the host by hand
  EXPECT_EQ(prueba::leer_mensaje(otro), (prueba::Mensaje{false, "CANDIDATOS del visor"}));
  for (const char* t : {"CANDIDATOS", "CANDIDATOS uno", "CANDIDATOS dos", "otra cosa"})
    ASSERT_TRUE(prueba::escribir_mensaje(otro, {false, t}));
  ASSERT_TRUE(prueba::escribir_mensaje(otro, {true, "fin"}));
  EXPECT_EQ(leer_texto(sv->fd(), 3), "fin");
  EXPECT_EQ(directa.candidatos(), std::vector<std::string>{"CANDIDATOS uno"});
}

// Both sides switch while both keep writing random-sized pieces; every
// byte arrives once and in order, and al_pasar runs once on each side.
TEST_F(Puente, CambioSinPerderNiReordenar) {
  iniciar(true);
  std::atomic<int> pasos_visor{0}, pasos_anfitrion{0};
  auto [visor, anfitrion] = unir([&] { ++pasos_visor; });
  ASSERT_TRUE(visor.directa && anfitrion.directa);
  anfitrion.directa->al_pasar = [&] { ++pasos_anfitrion; };
  DirectaPrueba dv, da;
  auto sv = puentear(std::move(visor.conexion), std::move(visor.directa), {tiempos_cortos(), dv.fabrica()});
  auto sa = puentear(std::move(anfitrion.conexion), std::move(anfitrion.directa), {tiempos_cortos(), da.fabrica()});
  ASSERT_TRUE(sv && sa);
  ASSERT_TRUE(dv.esperar_inicio() && da.esperar_inicio());

  constexpr std::size_t kTotal = 3 * 1024 * 1024;
  auto ida = flujo(11, kTotal), vuelta = flujo(12, kTotal);
  std::atomic<std::size_t> escrito_ida{0};
  auto escribir = [](int fd, const Bytes& b, std::uint32_t semilla, std::atomic<std::size_t>* avance) {
    std::mt19937 g(semilla);
    for (std::size_t hecho = 0; hecho < b.size();) {
      std::size_t n = std::min<std::size_t>(1 + g() % 70000, b.size() - hecho);
      if (!escribir_todo(fd, b.data() + hecho, n)) return;
      hecho += n;
      if (avance) avance->store(hecho);
      if (g() % 8 == 0) std::this_thread::sleep_for(1ms);
    }
  };
  Bytes llegado_ida, llegado_vuelta;
  std::thread e1(escribir, sv->fd(), std::cref(ida), 21u, &escrito_ida);
  std::thread e2(escribir, sa->fd(), std::cref(vuelta), 22u, nullptr);
  std::thread l1([&] { llegado_ida = leer(sa->fd(), kTotal, 10s); });
  std::thread l2([&] { llegado_vuelta = leer(sv->fd(), kTotal, 10s); });

  // Switch mid-stream: the stand-in direct stream joins the two tasks.
  while (escrito_ida.load() < kTotal / 4) std::this_thread::sleep_for(1ms);
  auto par = abrir_par_local();
  ASSERT_TRUE(par);
  da.entregar(prueba::paso_sobre(std::move(par->puente)));
  std::this_thread::sleep_for(5ms);
  dv.entregar(prueba::paso_sobre(std::move(par->sesion)));

  e1.join(), e2.join(), l1.join(), l2.join();
  ASSERT_EQ(llegado_ida.size(), kTotal);
  ASSERT_EQ(llegado_vuelta.size(), kTotal);
  EXPECT_TRUE(llegado_ida == ida) << "viewer to host";
  EXPECT_TRUE(llegado_vuelta == vuelta) << "host to viewer";

  // A side whose peer sent every byte on the relay before moving counts its
  // move when it reads the peer's CAMBIO, which may be just after the
  // session has read the last byte.
  EXPECT_TRUE(esperar_que([&] { return pasos_visor.load() >= 1 && pasos_anfitrion.load() >= 1; }));
  EXPECT_EQ(pasos_visor.load(), 1);
  EXPECT_EQ(pasos_anfitrion.load(), 1);
  // Each side announced its move once and relayed nothing after it; the
  // host moved only after it had read the viewer's announcement.
  auto u = union_();
  std::optional<std::size_t> cambio_visor, cambio_anfitrion;
  auto todas = servidor_->tramas();
  for (std::size_t i = 0; i < todas.size(); ++i) {
    const auto& t = todas[i];
    if (t.sentido != Sentido::Entrada) continue;
    auto& cambio = t.conexion == u.llamador ? cambio_visor : cambio_anfitrion;
    if (t.tipo == TipoTrama::Texto && t.datos == kTextoCambio) {
      EXPECT_FALSE(cambio) << "a second CAMBIO";
      cambio = i;
    }
    if (t.tipo == TipoTrama::Binario) {
      EXPECT_FALSE(cambio) << "a relayed byte after CAMBIO";
    }
  }
  ASSERT_TRUE(cambio_visor && cambio_anfitrion);
  EXPECT_LT(*cambio_visor, *cambio_anfitrion);

  sv->cerrar();
  EXPECT_TRUE(termina(sa->fd()));
}

// The host's key check passed but the viewer gave up: nobody moves, the
// session stays whole on the relay.
TEST_F(Puente, SiElVisorSeRindeNadieCambia) {
  iniciar(true);
  std::atomic<int> pasos{0};
  auto [visor, anfitrion] = unir([&] { ++pasos; });
  DirectaPrueba dv, da;
  auto sv = puentear(std::move(visor.conexion), std::move(visor.directa), {tiempos_cortos(), dv.fabrica()});
  auto sa = puentear(std::move(anfitrion.conexion), std::move(anfitrion.directa), {tiempos_cortos(), da.fabrica()});
  ASSERT_TRUE(sv && sa && dv.esperar_inicio() && da.esperar_inicio());
  auto par = abrir_par_local();
  ASSERT_TRUE(par);
  da.entregar(prueba::paso_sobre(std::move(par->puente)));
  dv.entregar(std::nullopt);
  auto ida = flujo(5, 200000), vuelta = flujo(6, 200000);
  std::thread e([&] { escribir_todo(sa->fd(), vuelta.data(), vuelta.size()); });
  ASSERT_TRUE(escribir_todo(sv->fd(), ida.data(), ida.size()));
  EXPECT_EQ(leer(sa->fd(), ida.size()), ida);
  EXPECT_EQ(leer(sv->fd(), vuelta.size()), vuelta);
  e.join();
  for (auto& t : servidor_->tramas()) EXPECT_NE(t.datos, kTextoCambio);
  EXPECT_EQ(pasos.load(), 0);
}

// The test plays the host by hand: the viewer's move alone does not tell
// the page; the host's "CAMBIO" completes it, once.
TEST_F(Puente, AlPasarSoloTrasLosDosSentidos) {
  iniciar(true);
  std::atomic<int> pasos{0};
  std::atomic<bool> movio_el_anfitrion{false};
  auto [visor, anfitrion] = unir([&] {
    EXPECT_TRUE(movio_el_anfitrion.load()) << "the page was told before the host moved";
    ++pasos;
  });
  DirectaPrueba dv;
  auto sv = puentear(std::move(visor.conexion), std::move(visor.directa), {tiempos_cortos(), dv.fabrica()});
  ASSERT_TRUE(sv && dv.esperar_inicio());
  ConexionWs& rele = anfitrion.conexion;
  EXPECT_EQ(prueba::leer_mensaje(rele), (prueba::Mensaje{false, "CANDIDATOS prueba"}));
  ASSERT_TRUE(escribir_texto(sv->fd(), "antes"));
  EXPECT_EQ(prueba::leer_mensaje(rele), (prueba::Mensaje{true, "antes"}));

  auto par = abrir_par_local();
  ASSERT_TRUE(par);
  int directo = par->sesion.fd();  // the host's end of the direct stream
  dv.entregar(prueba::paso_sobre(std::move(par->puente)));
  EXPECT_EQ(prueba::leer_mensaje(rele), (prueba::Mensaje{false, "CAMBIO"}));
  ASSERT_TRUE(escribir_texto(sv->fd(), "despues"));
  EXPECT_EQ(leer_texto(directo, 7), "despues");
  EXPECT_EQ(pasos.load(), 0) << "only one direction has moved";

  ASSERT_TRUE(prueba::escribir_mensaje(rele, {true, "por rele"}));
  movio_el_anfitrion = true;
  ASSERT_TRUE(prueba::escribir_mensaje(rele, {false, "CAMBIO"}));
  ASSERT_TRUE(escribir_texto(directo, " y directo"));
  ASSERT_TRUE(prueba::escribir_mensaje(rele, {true, "tirado"}));  // past CAMBIO the relay is not read
  EXPECT_EQ(leer_texto(sv->fd(), 18), "por rele y directo");
  EXPECT_TRUE(esperar_que([&] { return pasos.load() == 1; }));

  // The direct stream's end ends the session's stream, with nothing of the
  // relay's after its CAMBIO before that end.
  ::shutdown(directo, SHUT_WR);
  EXPECT_EQ(leer(sv->fd(), 1).size(), 0u) << "the relay was read past its CAMBIO";
  EXPECT_TRUE(termina(sv->fd()));
  EXPECT_EQ(pasos.load(), 1);
}

// Both directions on the direct stream, then the session goes while the
// peer keeps its direction open and silent: once the grace is over the
// bridge lets the stream go instead of keeping it (and itself) alive
// through the read still waiting on it.
TEST_F(Puente, UnFinSinElDelOtroSueltaElFlujoDirecto) {
  iniciar(true);
  auto [visor, anfitrion] = unir();
  DirectaPrueba dv;
  auto sv = puentear(std::move(visor.conexion), std::move(visor.directa), {tiempos_cortos(), dv.fabrica()});
  ASSERT_TRUE(sv && dv.esperar_inicio());
  ConexionWs& rele = anfitrion.conexion;
  EXPECT_EQ(prueba::leer_mensaje(rele), (prueba::Mensaje{false, "CANDIDATOS prueba"}));
  auto par = abrir_par_local();
  ASSERT_TRUE(par);
  const int directo = par->sesion.fd();
  auto vivas = std::make_shared<std::atomic<int>>(0);
  dv.entregar(prueba::paso_sobre(std::move(par->puente), vivas));
  EXPECT_EQ(prueba::leer_mensaje(rele), (prueba::Mensaje{false, "CAMBIO"}));
  ASSERT_TRUE(prueba::escribir_mensaje(rele, {false, "CAMBIO"}));
  ASSERT_TRUE(escribir_texto(directo, "directo"));
  EXPECT_EQ(leer_texto(sv->fd(), 7), "directo");

  sv->cerrar();
  EXPECT_TRUE(termina(directo)) << "the session's end did not reach the direct stream";
  EXPECT_TRUE(esperar_que([&] { return vivas->load() == 0; })) << "the direct stream is still held";
  EXPECT_TRUE(dv.detenida());
}

// A peer that moves while this side has no stream ends the session: right
// away without a direct task, after the grace when one is still trying.
TEST_F(Puente, CambioSinFlujoTerminaLaEntrada) {
  for (bool con_tarea : {false, true}) {
    iniciar(true);
    auto [visor, anfitrion] = unir();
    DirectaPrueba dv;
    std::optional<OpcionesDirecta> opciones;
    if (con_tarea) opciones = std::move(visor.directa);
    auto sv = puentear(std::move(visor.conexion), std::move(opciones), {tiempos_cortos(), dv.fabrica()});
    ASSERT_TRUE(sv);
    ASSERT_TRUE(prueba::escribir_mensaje(anfitrion.conexion, {true, "hola"}));
    ASSERT_TRUE(prueba::escribir_mensaje(anfitrion.conexion, {false, "CAMBIO"}));
    EXPECT_EQ(leer_texto(sv->fd(), 4), "hola") << con_tarea;
    EXPECT_TRUE(termina(sv->fd())) << con_tarea;
    if (con_tarea) {
      EXPECT_TRUE(esperar_que([&] { return dv.detenida(); }));
    }
    servidor_.reset();
  }
}

// A session that stops reading holds the relay back: the bridge stops
// reading the relay once its bound is queued for the session, instead of
// holding all the peer sends; once the session reads again every byte
// arrives, in order.
TEST_F(Puente, SesionQueNoLeeFrenaAlRele) {
  iniciar(false);
  auto [visor, anfitrion] = unir();
  OpcionesPuente opciones{tiempos_cortos()};
  opciones.mayor_espera_local = std::make_shared<std::atomic<std::size_t>>(0);
  auto mayor = opciones.mayor_espera_local;
  auto sv = puentear(std::move(visor.conexion), std::nullopt, opciones);
  ASSERT_TRUE(sv);
  // Far more than the session's socket and the bridge's bound together hold.
  constexpr std::size_t kMensajes = 256;
  auto ida = flujo(3, kMensajes * kLecturaLocal);
  std::thread anfitrion_escribe([&] {
    for (std::size_t i = 0; i < kMensajes; ++i) {
      std::string m(reinterpret_cast<const char*>(ida.data()) + i * kLecturaLocal, kLecturaLocal);
      if (!prueba::escribir_mensaje(anfitrion.conexion, {true, std::move(m)})) return;
    }
  });
  EXPECT_TRUE(esperar_que([&] { return mayor->load() + kLecturaLocal >= kColaReleMaxima; }));
  EXPECT_EQ(leer(sv->fd(), ida.size()), ida);
  anfitrion_escribe.join();
  // At most one message read while under the bound.
  EXPECT_LE(mayor->load(), kColaReleMaxima + kLecturaLocal);
}

TEST_F(Puente, MensajeEnormeTerminaElPuente) {
  iniciar(false);
  auto [visor, anfitrion] = unir();
  auto sv = puentear(std::move(visor.conexion), std::nullopt, {tiempos_cortos()});
  ASSERT_TRUE(sv);
  ASSERT_TRUE(prueba::escribir_mensaje(anfitrion.conexion, {true, "chico"}));
  prueba::escribir_mensaje(anfitrion.conexion, {true, std::string(kMensajeReleMaximo + 1, 'x')});
  EXPECT_EQ(leer_texto(sv->fd(), 5), "chico");
  EXPECT_TRUE(termina(sv->fd()));
}

TEST_F(Puente, UnTramoCortadoCierraLaSesion) {
  iniciar(false);
  auto [visor, anfitrion] = unir();
  auto sv = puentear(std::move(visor.conexion), std::nullopt, {tiempos_cortos()});
  ASSERT_TRUE(sv);
  servidor_->cortar_tramo(prueba::Lado::Llamador);
  // Writes find the relay gone; the session sees its stream end, not a hang.
  std::string trozo(65536, 'a');
  for (int i = 0; i < 64 && escribir_texto(sv->fd(), trozo); ++i) {
  }
  EXPECT_TRUE(termina(sv->fd()));
}

}  // namespace
}  // namespace encuentro
