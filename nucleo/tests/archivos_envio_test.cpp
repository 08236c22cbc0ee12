// The sending loop: the window of 8 chunks, draining credits before the
// end, every failure ending, cancellation and progress pacing.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/imprimir.hpp"
#include "apoyo/envio_falso.hpp"
#include "archivos/envio.hpp"
#include "archivos/tabla.hpp"

using namespace nucleo;
using namespace std::chrono_literals;
using prueba::de_tipo;

namespace {

constexpr TiemposArchivos RAPIDOS{std::chrono::milliseconds(40), std::chrono::milliseconds(150)};

// One sender's world: its file folder, its table and a recording session.
struct Banco {
  prueba::CarpetaTemporal temporal;
  TablaTransferencias tabla;
  prueba::EnvioFalso envio;

  TrabajoEnvio trabajo(std::size_t largo, std::uint32_t id = 3) {
    auto ruta = temporal / ("f" + std::to_string(largo));
    prueba::escribir_archivo(ruta, prueba::contenido_de_prueba(largo));
    auto abierto = abrir_para_mandar(ruta);
    EXPECT_TRUE(abierto);
    return TrabajoEnvio{std::move(*abierto), "f", tabla.registrar_envio(id)};
  }
  // Acknowledges every chunk as it goes out, as a healthy receiver does.
  void acusar_siempre(std::uint32_t id) {
    envio.al_enviar([this, id](const Mensaje& m) {
      if (es<msg::Trozo>(m)) tabla.acreditar_trozo(id);
    });
  }
  std::size_t trozos() { return de_tipo<msg::Trozo>(envio.mensajes()).size(); }
  bool hay_fin() { return !de_tipo<msg::ArchivoFin>(envio.mensajes()).empty(); }
};

class ArchivosEnvio : public ::testing::Test, public Banco {};

TEST_F(ArchivosEnvio, OchoTrozosAntesDeEsperarYTodosLosCreditosAntesDelFin) {
  auto t = trabajo(8 * TAMANO_TROZO);
  auto resultado = std::async(std::launch::async, [&] { return mandar_trozos(t, envio, TiemposArchivos{}); });
  ASSERT_TRUE(envio.esperar_cuantos(8));
  EXPECT_EQ(trozos(), 8u);
  for (int i = 0; i < 8; ++i) tabla.acreditar_trozo(3);
  EXPECT_EQ(resultado.get(), std::nullopt);
  auto mensajes = envio.mensajes();
  ASSERT_EQ(mensajes.size(), 9u);
  EXPECT_EQ(std::get<msg::ArchivoFin>(mensajes.back()), (msg::ArchivoFin{3, ""}));
  for (const auto& trozo : de_tipo<msg::Trozo>(mensajes)) EXPECT_EQ(trozo.datos.size(), TAMANO_TROZO);
}

// Without its last credit the sender gives up, and no end has gone out.
TEST_F(ArchivosEnvio, SinElUltimoCreditoNoSaleElFin) {
  auto t = trabajo(8 * TAMANO_TROZO);
  auto resultado = std::async(std::launch::async, [&] { return mandar_trozos(t, envio, RAPIDOS); });
  ASSERT_TRUE(envio.esperar_cuantos(8));
  for (int i = 0; i < 7; ++i) tabla.acreditar_trozo(3);
  EXPECT_EQ(resultado.get(), "El otro equipo dejó de responder.");
  EXPECT_FALSE(hay_fin()) << "the end went out with a chunk still unacknowledged";
}

TEST_F(ArchivosEnvio, ElNovenoEsperaUnCredito) {
  auto t = trabajo(9 * TAMANO_TROZO);
  auto resultado = std::async(std::launch::async, [&] { return mandar_trozos(t, envio, TiemposArchivos{}); });
  ASSERT_TRUE(envio.esperar_cuantos(8));
  // The window is full: the ninth waits for a credit.
  EXPECT_EQ(trozos(), 8u);
  acusar_siempre(3);
  for (int i = 0; i < 8; ++i) tabla.acreditar_trozo(3);
  EXPECT_EQ(resultado.get(), std::nullopt);
  EXPECT_EQ(trozos(), 9u);
}

TEST_F(ArchivosEnvio, ArchivoVacioTerminaEnSeguida) {
  auto t = trabajo(0);
  EXPECT_EQ(mandar_trozos(t, envio, RAPIDOS), std::nullopt);
  ASSERT_EQ(envio.mensajes().size(), 1u);
  EXPECT_EQ(std::get<msg::ArchivoFin>(envio.mensajes()[0]), (msg::ArchivoFin{3, ""}));
}

TEST_F(ArchivosEnvio, ContenidoCompletoEnOrden) {
  std::string contenido = prueba::contenido_de_prueba(5 * TAMANO_TROZO + 123);
  prueba::escribir_archivo(temporal / "c", contenido);
  TrabajoEnvio t{std::move(*abrir_para_mandar(temporal / "c")), "c", tabla.registrar_envio(3)};
  acusar_siempre(3);
  EXPECT_EQ(mandar_trozos(t, envio, RAPIDOS), std::nullopt);
  std::string recibido;
  for (const auto& trozo : de_tipo<msg::Trozo>(envio.mensajes())) recibido.append(trozo.datos.begin(), trozo.datos.end());
  EXPECT_EQ(recibido, contenido);
}

TEST_F(ArchivosEnvio, TablaDeFallos) {
  struct Caso {
    const char* que;
    std::size_t largo;
    std::function<void(Banco&, TrabajoEnvio&)> preparar;
    std::string texto;
  };
  const Caso casos[] = {
      {"read error", 0,
       [](Banco& p, TrabajoEnvio& t) {
         t.abierto.archivo = Descriptor(::open(p.temporal.ruta().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
       },
       std::string("No se pudo leer el archivo (") + std::strerror(EISDIR) + ")."},
      {"shrank", 50, [](Banco&, TrabajoEnvio& t) { t.abierto.tamano = 100; },
       "El archivo cambió mientras se mandaba."},
      {"no credit, window full", 9 * TAMANO_TROZO, [](Banco&, TrabajoEnvio&) {},
       "El otro equipo dejó de responder."},
      {"no credit, draining", 100, [](Banco&, TrabajoEnvio&) {}, "El otro equipo dejó de responder."},
      {"session cut at a chunk", 100, [](Banco& p, TrabajoEnvio&) { p.envio.fallar_desde(0); },
       "Se cortó la sesión."},
      {"session cut at the end", 100,
       [](Banco& p, TrabajoEnvio&) {
         p.acusar_siempre(3);
         p.envio.fallar_desde(1);
       },
       "Se cortó la sesión."},
      {"credits closed with the window full", 9 * TAMANO_TROZO,
       [](Banco& p, TrabajoEnvio& t) {
         p.envio.al_enviar([&p, creditos = t.registro.creditos](const Mensaje&) {
           if (p.envio.mensajes().size() == 8) creditos->cerrar();
         });
       },
       "Se cortó la sesión."},
  };
  for (const auto& caso : casos) {
    Banco b;
    auto t = b.trabajo(caso.largo);
    caso.preparar(b, t);
    EXPECT_EQ(mandar_trozos(t, b.envio, RAPIDOS), caso.texto) << caso.que;
    EXPECT_FALSE(b.hay_fin()) << caso.que << ": the loop sends no failing end itself";
  }
}

TEST_F(ArchivosEnvio, CanceladoAntesYDurante) {
  auto t = trabajo(3 * TAMANO_TROZO);
  t.registro.cancelado->store(true);
  EXPECT_EQ(mandar_trozos(t, envio, RAPIDOS), "Se canceló.");
  EXPECT_TRUE(envio.mensajes().empty());

  auto u = trabajo(20 * TAMANO_TROZO, 4);
  envio.al_enviar([this](const Mensaje& m) {
    if (es<msg::Trozo>(m) && trozos() == 2) tabla.cancelar_transferencia(4);
  });
  EXPECT_EQ(mandar_trozos(u, envio, TiemposArchivos{}), "Se canceló.");
  EXPECT_EQ(trozos(), 2u);
  EXPECT_FALSE(tabla.tiene_envio(4));
}

// A peer that acknowledges chunks it never got cannot widen the window.
TEST_F(ArchivosEnvio, CreditosAdelantadosNoAgrandanLaVentana) {
  auto t = trabajo(20 * TAMANO_TROZO);
  for (int i = 0; i < 50; ++i) tabla.acreditar_trozo(3);
  EXPECT_EQ(mandar_trozos(t, envio, RAPIDOS), "El otro equipo dejó de responder.");
  EXPECT_EQ(trozos(), VENTANA_TROZOS);
}

TEST_F(ArchivosEnvio, AvanceComoMuchoCadaIntervalo) {
  auto t = trabajo(5 * TAMANO_TROZO);
  acusar_siempre(3);
  auto momento = std::chrono::steady_clock::time_point();
  RelojArchivos reloj = [&] { return momento += 100ms; };
  std::vector<std::uint64_t> avances;
  EXPECT_EQ(mandar_trozos(t, envio, TiemposArchivos{}, [&](std::uint64_t hecho) { avances.push_back(hecho); }, reloj),
            std::nullopt);
  EXPECT_EQ(avances, (std::vector<std::uint64_t>{2 * TAMANO_TROZO, 4 * TAMANO_TROZO, 5 * TAMANO_TROZO}));
}

TEST(ArchivosCreditos, EsperaCierreYTope) {
  Creditos creditos;
  EXPECT_EQ(creditos.esperar(5ms), Creditos::Espera::Agotada);
  creditos.dar();
  EXPECT_EQ(creditos.esperar(5ms), Creditos::Espera::Credito);
  for (int i = 0; i < 20; ++i) creditos.dar();
  EXPECT_EQ(creditos.tomar_todos(), VENTANA_TROZOS);
  creditos.dar();
  creditos.cerrar();
  EXPECT_EQ(creditos.esperar(5ms), Creditos::Espera::Credito) << "a credit given before the close still counts";
  EXPECT_EQ(creditos.esperar(10s), Creditos::Espera::Cerrada);
}

// The waits are an hour long: only the wake-up can end them within the
// test's bound. The short pauses let the waiter block first. On a failure
// the other wake-up lets the waiter go, so the test does not hang.
TEST(ArchivosCreditos, UnCreditoDespiertaAlQueEspera) {
  Creditos creditos;
  auto espera = std::async(std::launch::async, [&] { return creditos.esperar(std::chrono::hours(1)); });
  std::this_thread::sleep_for(10ms);
  creditos.dar();
  const bool desperto = espera.wait_for(10s) == std::future_status::ready;
  if (!desperto) creditos.cerrar();
  ASSERT_TRUE(desperto) << "the credit did not wake the waiter";
  EXPECT_EQ(espera.get(), Creditos::Espera::Credito);
  auto cerrada = std::async(std::launch::async, [&] { return creditos.esperar(std::chrono::hours(1)); });
  std::this_thread::sleep_for(10ms);
  creditos.cerrar();
  const bool cerro = cerrada.wait_for(10s) == std::future_status::ready;
  if (!cerro) creditos.dar();
  ASSERT_TRUE(cerro) << "the close did not wake the waiter";
  EXPECT_EQ(cerrada.get(), Creditos::Espera::Cerrada);
}

// The older sender of an id registered again neither removes the new entry
// nor goes on: its flag is set and its credits closed.
TEST(ArchivosTabla, IdRegistradoOtraVez) {
  TablaTransferencias tabla;
  RegistroEnvio viejo = tabla.registrar_envio(5);
  RegistroEnvio nuevo = tabla.registrar_envio(5);
  EXPECT_TRUE(viejo.cancelado->load());
  EXPECT_EQ(viejo.creditos->esperar(1s), Creditos::Espera::Cerrada);
  EXPECT_FALSE(nuevo.cancelado->load());
  tabla.quitar_envio(viejo);
  EXPECT_TRUE(tabla.tiene_envio(5));
  tabla.acreditar_trozo(5);
  EXPECT_EQ(nuevo.creditos->esperar(1s), Creditos::Espera::Credito);
  tabla.quitar_envio(nuevo);
  EXPECT_FALSE(tabla.tiene_envio(5));
}

TEST(ArchivosTabla, CancelarYTerminarSesion) {
  TablaTransferencias tabla;
  RegistroEnvio a = tabla.registrar_envio(1), b = tabla.registrar_envio(2);
  tabla.acreditar_trozo(99);  // unknown: ignored
  EXPECT_TRUE(tabla.cancelar_transferencia(1));
  EXPECT_TRUE(a.cancelado->load());
  EXPECT_FALSE(b.cancelado->load());
  EXPECT_FALSE(tabla.cancelar_transferencia(1));
  tabla.cancelar_transferencias();
  EXPECT_TRUE(b.cancelado->load());
  EXPECT_FALSE(tabla.tiene_envio(2));
}

// A session's senders: a few at once, a further launch fails until one has
// finished, and every one is joined.
TEST(ArchivosHilos, PocosALaVezYTodosUnidos) {
  HilosArchivo hilos(2);
  auto lanzar = hilos.lanzador();
  std::promise<void> soltar;
  std::shared_future<void> suelta = soltar.get_future().share();
  std::atomic<int> hechos{0};
  auto cuerpo = [&] {
    suelta.wait();
    ++hechos;
  };
  EXPECT_FALSE(lanzar(cuerpo));
  EXPECT_FALSE(lanzar(cuerpo));
  EXPECT_EQ(lanzar(cuerpo), std::errc::resource_unavailable_try_again);
  soltar.set_value();
  std::error_code tercero;
  const auto limite = std::chrono::steady_clock::now() + 10s;
  do tercero = lanzar([&] { ++hechos; });
  while (tercero && std::chrono::steady_clock::now() < limite);
  EXPECT_FALSE(tercero) << "a finished sender did not free its place";
  hilos.unir();
  EXPECT_EQ(hechos, 3);
}

}  // namespace
