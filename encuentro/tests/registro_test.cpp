// The host's registration loop against the test server (or none): states,
// waits between attempts, keep-alive, silence, pushed calls and the stop.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>

#include "apoyo/servidor_encuentro.hpp"
#include "cliente/peticiones.hpp"
#include "texto/hex.hpp"
#include "registro/registro.hpp"

namespace encuentro {
namespace {

using namespace std::chrono_literals;
using prueba::Conducta;
using prueba::Final;
using prueba::Sentido;
using prueba::ServidorEncuentro;
using std::chrono::milliseconds;
using T = EstadoRegistro::Tipo;

// Runs mantener_registro on its own thread against ServidorEncuentro, or against a port nobody
// serves, and compares the states, waits and calls it reports with exact expected sequences. Bucle
// gathers all three under one mutex, and its wait callback returns at once, so backoffs of many
// seconds cost no real time. A test prepares the server and contexto(), calls arrancar(), waits on
// a condition, and calls parar() before it reads lists that must be final. The stop test uses the
// loop's default wait instead, and the last tests drive publicar_estado_registro and HilosLlamada
// without a loop.
constexpr std::uint64_t kId = 123456789;

// Gives the same ID and credential bytes at each call, so the server's dar_de_alta and the loop's
// context agree without sharing an object.
Identidad identidad() {
  Identidad i;
  i.id = kId;
  i.ficha.fill(0x42);
  return i;
}

// One loop on its own thread, with what it reported; the waits between
// attempts are recorded instead of slept, and the test decides when the
// loop stops (after `esperas_maximas` waits at the latest).
class Bucle {
 public:
  // Since the recorded waits return at once, a loop that keeps failing would retry without pause;
  // the ceiling of 100 waits bounds it even if the test never calls parar().
  explicit Bucle(std::string servidor, std::size_t esperas_maximas = 100) : maximas_(esperas_maximas) {
    c_.servidor = std::move(servidor);
    c_.identidad = identidad();
    c_.detener = detener_;
    // With a ping each 50 ms and 300 ms of allowed silence, about six pings fit into the limit, so
    // one late PONG on a slow machine does not end a healthy registration.
    c_.tiempos.ping = 50ms;
    c_.tiempos.vigia = 20ms;
    c_.tiempos.silencio = 300ms;
    c_.tiempos.peticion = {1000ms, 1000ms};
    // The callbacks capture this and run while the test's thread goes on, so they take m_ and need
    // the Bucle to outlive the loop; the join in the destructor ensures that.
    c_.al_llamar = [this](const Llamada& l) {
      std::lock_guard g(m_);
      llamadas_.push_back(l);
      cv_.notify_all();
    };
    // Stores the stop before returning from the last allowed wait. With maximas_ = 7 the seventh
    // call sets the flag, so the loop finds it on return and no eighth wait is recorded.
    c_.esperar = [this](milliseconds d) {
      std::lock_guard g(m_);
      esperas_.push_back(d);
      if (esperas_.size() >= maximas_) detener_->store(true);
      cv_.notify_all();
    };
    aviso_.aviso = [this](const EstadoRegistro& e) {
      std::lock_guard g(m_);
      estados_.push_back(e);
      cv_.notify_all();
    };
  }
  // Joins even when a failed ASSERT leaves the test early; destroying a std::thread that is still
  // joinable would terminate the process. Tests declare the server before the Bucle, so the loop
  // ends while its server still exists.
  ~Bucle() { parar(); }

  // Change the context only before arrancar(): the loop reads it without taking m_.
  ContextoRegistro& contexto() { return c_; }
  void arrancar() {
    hilo_ = std::thread([this] { mantener_registro(c_, aviso_); });
  }
  // Can be called repeatedly: after the first join the thread is no longer joinable, so the
  // destructor's call does nothing more.
  void parar() {
    detener_->store(true);
    if (hilo_.joinable()) hilo_.join();
  }
  // Waits until the loop ended by itself.
  bool esperar_fin() {
    // The condition becomes true inside the last recorded wait, when the thread may still be
    // running. Call parar() next to join it before comparing the lists. False means 10 s went by
    // first.
    std::unique_lock g(m_);
    return cv_.wait_for(g, 10s, [&] { return esperas_.size() >= maximas_; });
  }
  // The condition runs with m_ held, so it must not call estados(), esperas() or llamadas(), which
  // would lock the same non-recursive mutex again.
  bool esperar(const std::function<bool()>& c) {
    std::unique_lock g(m_);
    return cv_.wait_for(g, 10s, c);
  }
  std::vector<EstadoRegistro> estados() {
    std::lock_guard g(m_);
    return estados_;
  }
  std::vector<milliseconds> esperas() {
    std::lock_guard g(m_);
    return esperas_;
  }
  std::vector<Llamada> llamadas() {
    std::lock_guard g(m_);
    return llamadas_;
  }
  // Only inside esperar's condition, which holds the lock.
  std::size_t cuantos_estados() { return estados_.size(); }
  std::size_t cuantas_llamadas() { return llamadas_.size(); }

 private:
  std::shared_ptr<std::atomic<bool>> detener_ = std::make_shared<std::atomic<bool>>(false);
  ContextoRegistro c_;
  AvisoRegistro aviso_;
  std::size_t maximas_;
  // The members declared below are destroyed before this one, so the thread has to be joined in
  // the destructor's body, not left to member destruction.
  std::thread hilo_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<EstadoRegistro> estados_;
  std::vector<milliseconds> esperas_;
  std::vector<Llamada> llamadas_;
};

// Counts the registration attempts that reached the server, by the tagged prefix of the text
// frames it received.
std::size_t registros(const ServidorEncuentro& s) {
  std::size_t n = 0;
  for (auto& t : prueba::textos(s.tramas(), Sentido::Entrada))
    if (t.rfind("VURNO/4 REGISTRAR ", 0) == 0) ++n;
  return n;
}

TEST(Registro, ServidorInalcanzableEsperaCadaVezMasYAvisaUnaVez) {
  // Nothing listens on port 1: every attempt fails at once, the same way.
  Bucle b("127.0.0.1:1", 7);
  b.contexto().tiempos.espera_inicial = TiemposRegistro{}.espera_inicial;
  b.arrancar();
  ASSERT_TRUE(b.esperar_fin());
  b.parar();
  // The wait doubles from 2 s; after 16 s it would be 32 s, which the cap turns into 30 s from
  // then on.
  EXPECT_EQ(b.esperas(), (std::vector<milliseconds>{2s, 4s, 8s, 16s, 30s, 30s, 30s}));
  auto estados = b.estados();
  ASSERT_EQ(estados.size(), 1u) << "a repeated state is not published again";
  EXPECT_EQ(estados[0].tipo, T::SinConexion);
  EXPECT_EQ(estados[0].texto.rfind("error de red: ", 0), 0u) << estados[0].texto;
}

TEST(Registro, RegistraConPaseYMandaPing) {
  ServidorEncuentro s;
  s.dar_de_alta(identidad());
  Bucle b(s.servidor());
  b.contexto().proveer_pase = [] { return std::optional<std::string>("pase-1"); };
  b.arrancar();
  ASSERT_TRUE(s.esperar([](const auto& t) {
    std::size_t pings = 0;
    for (auto& x : prueba::textos(t, Sentido::Entrada)) pings += x == "PING";
    return pings >= 3;
  }));
  auto entradas = prueba::textos(s.tramas(), Sentido::Entrada);
  // The registration must be the very first frame: tag, decimal ID, credential in hex (each 0x42
  // byte becomes "42"), then the pass.
  EXPECT_EQ(entradas[0], "VURNO/4 REGISTRAR 123456789 " + nucleo::codificar_hex(identidad().ficha) + " pase-1");
  EXPECT_EQ(b.estados(), std::vector<EstadoRegistro>{EstadoRegistro::en_linea()}) << "the PONGs keep it alive";
  b.parar();
  EXPECT_TRUE(s.esperar_en_linea(kId, false)) << "a stop closes the registration";
  EXPECT_EQ(b.estados().size(), 1u) << "a stop publishes nothing";
  EXPECT_TRUE(s.esperar([](const auto& t) {
    return std::any_of(t.begin(), t.end(), [](const prueba::Trama& x) {
      return x.sentido == Sentido::Entrada && x.tipo == prueba::TipoTrama::Cierre;
    });
  })) << "the stop cut the registration without a Close";
}

// A stop that comes while a keep-alive is going out still closes with a
// Close: pings and the watch run so often here that the two meet.
TEST(Registro, LaParadaDuranteUnPingCierraConClose) {
  // Whether the stop meets a ping is a matter of timing, so one round proves little; twenty are
  // run and the failures counted, which lets the message tell how many were cut.
  int sin_close = 0;
  for (int vuelta = 0; vuelta < 20; ++vuelta) {
    ServidorEncuentro s;
    s.dar_de_alta(identidad());
    Bucle b(s.servidor());
    b.contexto().tiempos.ping = 1ms;
    b.contexto().tiempos.vigia = 1ms;
    b.arrancar();
    ASSERT_TRUE(s.esperar([](const auto& t) {
      std::size_t pings = 0;
      for (auto& x : prueba::textos(t, Sentido::Entrada)) pings += x == "PING";
      return pings >= 5;
    }));
    b.parar();
    // parar() has joined the loop, but the server may not have read the last frame yet, so the
    // Close is waited for.
    const bool cerro = s.esperar([](const auto& t) {
      return std::any_of(t.begin(), t.end(), [](const prueba::Trama& x) {
        return x.sentido == Sentido::Entrada && x.tipo == prueba::TipoTrama::Cierre;
      });
    });
    sin_close += !cerro;
  }
  EXPECT_EQ(sin_close, 0) << "stops cut without a Close, of 20";
}

// A registration that was up and is lost: the state says why, and the
// next attempt comes after the short wait.
TEST(Registro, RegistroPerdidoVuelveTrasUnSegundo) {
  struct Caso {
    Final final_ping;
    const char* texto;
  };
  // Callar leaves the connection open and unanswered, so the 300 ms silence limit must find the
  // loss; Cortar ends the connection itself. Each has its own text, but both lead to the same
  // wait.
  for (auto [final_ping, texto] : {Caso{Final::Callar, kTextoSinRespuesta}, Caso{Final::Cortar, kTextoCortado}}) {
    ServidorEncuentro s;
    s.dar_de_alta(identidad());
    s.agregar_conducta(Conducta("PING").terminar(final_ping));
    // One wait is the limit, so the loop stops before a second registration could publish another
    // en_linea.
    Bucle b(s.servidor(), 1);
    b.arrancar();
    ASSERT_TRUE(b.esperar_fin()) << texto;
    b.parar();
    EXPECT_EQ(b.estados(), (std::vector<EstadoRegistro>{EstadoRegistro::en_linea(), EstadoRegistro::sin_conexion(texto)}));
    EXPECT_EQ(b.esperas(), std::vector<milliseconds>{1s});
  }
}

TEST(Registro, DeNuevoEnLineaTrasElSilencio) {
  ServidorEncuentro s;
  s.dar_de_alta(identidad());
  // This behaviour has no solo() limit, so the loop keeps losing and regaining the registration;
  // that is why only the first three states are compared.
  s.agregar_conducta(Conducta("PING").terminar(Final::Callar));
  Bucle b(s.servidor());
  b.arrancar();
  ASSERT_TRUE(b.esperar([&] { return b.cuantos_estados() >= 3; }));
  b.parar();
  auto estados = b.estados();
  ASSERT_GE(estados.size(), 3u);
  EXPECT_EQ(estados[0], EstadoRegistro::en_linea());
  EXPECT_EQ(estados[1], EstadoRegistro::sin_conexion(kTextoSinRespuesta));
  EXPECT_EQ(estados[2], EstadoRegistro::en_linea());
  EXPECT_GE(registros(s), 2u);
}

TEST(Registro, RechazoEsperaTreintaSegundos) {
  ServidorEncuentro s;  // the ID is not known yet
  Bucle b(s.servidor(), 2);
  // The init capture copies the recording callback before it is replaced, so waits are still
  // counted. The identity is added inside the wait, hence surely after the refusal and before the
  // next attempt.
  b.contexto().esperar = [&, esperar = b.contexto().esperar](milliseconds d) {
    esperar(d);
    s.dar_de_alta(identidad());  // known from the second attempt on
  };
  s.agregar_conducta(Conducta("PING").terminar(Final::Cortar).solo(1));
  b.arrancar();
  ASSERT_TRUE(b.esperar_fin());
  b.parar();
  EXPECT_EQ(b.estados(), (std::vector<EstadoRegistro>{
                             EstadoRegistro::rechazado("Ese ID no está dado de alta con esa credencial."),
                             EstadoRegistro::en_linea(), EstadoRegistro::sin_conexion(kTextoCortado)}));
  // The refusal costs 30 s; the second attempt gets online, its first PING is cut, and a
  // registration that had been up waits only 1 s.
  EXPECT_EQ(b.esperas(), (std::vector<milliseconds>{30s, 1s}));
}

TEST(Registro, CuentaYRespuestasRarasSonSinConexion) {
  ServidorEncuentro s;
  s.dar_de_alta(identidad());
  s.agregar_conducta(Conducta("REGISTRAR").contestar("CUENTA Tu pase caducó.").solo(2));
  s.agregar_conducta(Conducta("REGISTRAR").contestar("QUIZAS").solo(1));
  Bucle b(s.servidor(), 3);
  b.arrancar();
  ASSERT_TRUE(b.esperar_fin());
  b.parar();
  // Attempts one and two get the same CUENTA text, published once; the third gets QUIZAS. A new
  // reason does not restart the backoff, so the waits are still 2, 4 and 8 s.
  EXPECT_EQ(b.estados(), (std::vector<EstadoRegistro>{
                             EstadoRegistro::sin_conexion("Tu pase caducó."),
                             EstadoRegistro::sin_conexion("respuesta inválida del servidor: QUIZAS")}));
  EXPECT_EQ(b.esperas(), (std::vector<milliseconds>{2s, 4s, 8s}));
}

TEST(Registro, LlamadasEmpujadas) {
  struct Caso {
    const char* texto;
    std::optional<Llamada> llamada;
  };
  const Caso casos[] = {
      {"LLAMADA 7", Llamada{7, false, std::nullopt}},
      {"LLAMADA +7", Llamada{7, false, std::nullopt}},
      {"LLAMADA 7 desatendido", Llamada{7, true, std::nullopt}},
      {"LLAMADA 7 desatendido permiso.x", Llamada{7, true, "permiso.x"}},
      {"LLAMADA 18446744073709551615", Llamada{18446744073709551615u, false, std::nullopt}},
      {"LLAMADA 18446744073709551616", std::nullopt},
      {"LLAMADA 7 atendido", std::nullopt},
      {"LLAMADA 7 desatendido a b", std::nullopt},
      {"LLAMADA 7 desatendido ", std::nullopt},
      {"LLAMADA  7", std::nullopt},
      {"LLAMADA x", std::nullopt},
      {"LLAMADA ", std::nullopt},
      {"LLAMADA", std::nullopt},
      {"llamada 7", std::nullopt},
  };
  // 18446744073709551615 is the largest 64-bit value, and one more must be refused instead of
  // wrapping to 0. A doubled or trailing space is refused too, while "+7" reads as 7.
  for (const auto& c : casos) EXPECT_EQ(leer_llamada(c.texto), c.llamada) << c.texto;

  // Through the registration: only the well-formed ones start a call.
  ServidorEncuentro s;
  s.dar_de_alta(identidad());
  Bucle b(s.servidor());
  b.arrancar();
  ASSERT_TRUE(s.esperar_en_linea(kId, true));
  std::vector<Llamada> esperadas;
  for (const auto& c : casos) {
    ASSERT_TRUE(s.empujar(kId, c.texto));
    if (c.llamada) esperadas.push_back(*c.llamada);
  }
  ASSERT_TRUE(b.esperar([&] { return b.cuantas_llamadas() >= esperadas.size(); }));
  // The wait above ends at the fifth valid call, perhaps before the nine malformed pushes behind
  // it are handled; this pause lets a wrongly accepted one show up as an extra call.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(b.llamadas(), esperadas);
}

// The stop ends every wait without a further state: the wait between
// attempts, and a request the server never answers.
TEST(Registro, ParadaTerminaCualquierEspera) {
  {
    ServidorEncuentro s;  // refuses: the next attempt is 30 s away
    // Built without Bucle so that esperar keeps its default: the real wait must be the one that
    // the stop interrupts.
    ContextoRegistro c;
    c.servidor = s.servidor();
    c.identidad = identidad();
    auto detener = std::make_shared<std::atomic<bool>>(false);
    c.detener = detener;
    std::vector<EstadoRegistro> estados;
    AvisoRegistro aviso{[&](const EstadoRegistro& e) { estados.push_back(e); }, std::nullopt};
    std::thread h([&] { mantener_registro(c, aviso); });
    ASSERT_TRUE(s.esperar([](const auto& t) { return !prueba::textos(t, Sentido::Salida).empty(); }));
    // The refusal has left the server; this gives the loop time to publish it and enter the 30 s
    // wait.
    std::this_thread::sleep_for(200ms);
    auto antes = std::chrono::steady_clock::now();
    detener->store(true);
    h.join();
    EXPECT_LT(std::chrono::steady_clock::now() - antes, 5s);
    ASSERT_EQ(estados.size(), 1u);
    EXPECT_EQ(estados[0].tipo, T::Rechazado);
  }
  {
    ServidorEncuentro s;
    s.sin_mejora(true);  // the request hangs until its 8 s connection limit
    ContextoRegistro c;
    c.servidor = s.servidor();
    c.identidad = identidad();
    auto detener = std::make_shared<std::atomic<bool>>(false);
    c.detener = detener;
    std::size_t publicados = 0;
    AvisoRegistro aviso{[&](const EstadoRegistro&) { ++publicados; }, std::nullopt};
    std::thread h([&] { mantener_registro(c, aviso); });
    std::this_thread::sleep_for(200ms);
    auto antes = std::chrono::steady_clock::now();
    detener->store(true);
    h.join();
    // The limit of 5 s lies below the 8 s connection limit, so passing shows that the stop ended
    // the request and not its time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - antes, 5s);
    EXPECT_EQ(publicados, 0u);
  }
}

TEST(Registro, EstadosRepetidosNoSePublican) {
  std::vector<EstadoRegistro> vistos;
  AvisoRegistro aviso{[&](const EstadoRegistro& e) { vistos.push_back(e); }, std::nullopt};
  const EstadoRegistro serie[] = {
      EstadoRegistro::conectando(),       EstadoRegistro::conectando(),      EstadoRegistro::sin_conexion("a"),
      EstadoRegistro::sin_conexion("a"),  EstadoRegistro::sin_conexion("b"), EstadoRegistro::rechazado("b"),
      EstadoRegistro::rechazado("b"),     EstadoRegistro::en_linea(),        EstadoRegistro::en_linea(),
      EstadoRegistro::sin_conexion("a"),
  };
  // Only the last published state is compared, by type and text: "b" passes again when the type
  // changes to rechazado, and the final sin_conexion("a") passes because en_linea came between.
  // Ten states become six.
  for (const auto& e : serie) publicar_estado_registro(aviso, e);
  EXPECT_EQ(vistos, (std::vector<EstadoRegistro>{EstadoRegistro::conectando(), EstadoRegistro::sin_conexion("a"),
                                                  EstadoRegistro::sin_conexion("b"), EstadoRegistro::rechazado("b"),
                                                  EstadoRegistro::en_linea(), EstadoRegistro::sin_conexion("a")}));
  EXPECT_EQ(suceso_de_registro(EstadoRegistro::rechazado("no")),
            (nucleo::suceso::Servidor{nucleo::EstadoEnlace::Rechazado, "no"}));
}

TEST(Registro, NoMasDeCuatroLlamadasALaVez) {
  // Declared before the threads' owner because the tasks use the latch and the counter by
  // reference.
  std::latch soltar(1);
  std::atomic<int> corriendo{0};
  {
    HilosLlamada hilos(4);
    int aceptadas = 0;
    for (int i = 0; i < 6; ++i) {
      aceptadas += hilos.lanzar([&] {
        ++corriendo;
        soltar.wait();
      });
    }
    // All accepted tasks are held at the latch, so no place frees up during the six offers. EXPECT
    // and not ASSERT: an early return would skip count_down and leave the tasks blocked.
    EXPECT_EQ(aceptadas, 4);
    soltar.count_down();
    // Once they ended there is room again.
    bool otra = false;
    for (int i = 0; i < 500 && !otra; ++i) {
      otra = hilos.lanzar([] {});
      if (!otra) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(otra);
  }
  // Still four: the two refused tasks were dropped, not queued to run once places became free.
  EXPECT_EQ(corriendo.load(), 4);
}

}  // namespace
}  // namespace encuentro
