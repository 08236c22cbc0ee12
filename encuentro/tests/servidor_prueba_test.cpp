// The test server's own rules, which every rendezvous test leans on: the
// tag, one request per connection, the join before any relayed frame,
// order kept, faults on one leg.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "apoyo/cliente_prueba.hpp"
#include "apoyo/servidor_encuentro.hpp"
#include "cliente/peticiones.hpp"

namespace encuentro {
namespace {

using prueba::Conducta;
using prueba::Final;
using prueba::Lado;
using prueba::Mensaje;
using prueba::Sentido;
using prueba::ServidorEncuentro;
using prueba::TipoTrama;
using prueba::Trama;

// Drives ServidorEncuentro through plain client connections and checks both the replies each
// client reads and the server's own record of frames, tramas(). unir() builds a complete joined
// call for the relay tests; the others make single requests with pedir(). Because the server works
// on its own threads, tests wait with esperar() or a blocking read before they judge that
// something did not happen.
constexpr std::uint64_t kId = 123456789;

// A host registered and a call joined: both legs, as seen by their clients.
struct Par {
  // Each connection closes when its object is destroyed, so keeping registro here keeps the host
  // registered for as long as the test holds the Par.
  ConexionWs registro, visor, anfitrion;
};

// Registers the host, starts the call, reads the pushed number on the registration and answers it
// on a third connection. The number 1 is fixed in the code, so use it once, on a fresh server.
Par unir(ServidorEncuentro& s) {
  Identidad i;
  i.id = kId;
  i.ficha.fill(7);
  s.dar_de_alta(i);
  auto registro = prueba::pedir(s.servidor(), peticion_registrar(i, std::nullopt).value(), "OK");
  EXPECT_TRUE(registro);
  // The viewer's request waits for the host's answer, so it runs beside.
  std::optional<ResultadoEncuentro<RespuestaServidor>> llamada;
  // The thread writes llamada, which may be read only after visor.join().
  std::thread visor([&] { llamada.emplace(prueba::pedir(s.servidor(), "LLAMAR 123456789 -", "UNIDOS")); });
  auto aviso = prueba::leer_mensaje(registro->conexion);
  EXPECT_EQ(aviso->datos, "LLAMADA 1");
  auto anfitrion = prueba::pedir(s.servidor(), "ATENDER 1", "UNIDOS");
  visor.join();
  EXPECT_TRUE(anfitrion && llamada && *llamada);
  return {std::move(registro->conexion), std::move((*llamada)->conexion), std::move(anfitrion->conexion)};
}

// Picks what the server sent on one connection, in the order it was recorded.
std::vector<Trama> salidas_a(const std::vector<Trama>& tramas, std::uint64_t conexion) {
  std::vector<Trama> r;
  std::copy_if(tramas.begin(), tramas.end(), std::back_inserter(r),
               [&](const Trama& t) { return t.conexion == conexion && t.sentido == Sentido::Salida; });
  return r;
}

TEST(ServidorPrueba, SinEtiquetaSeRechaza) {
  ServidorEncuentro s;
  const Mensaje malos[] = {{false, "VURNO/3 CONSULTAR 1"}, {false, "CONSULTAR 1"}, {false, "VURNO/4CONSULTAR 1"},
                           {true, "VURNO/4 CONSULTAR 1"}};
  for (const auto& m : malos) {
    // Each message gets a connection of its own, so one refusal cannot affect the next case. The
    // cases are a wrong version, no tag, no space after the tag, and the right text in a Binary
    // frame.
    auto c = prueba::conectar_crudo(s.puerto());
    ASSERT_TRUE(c);
    ASSERT_TRUE(prueba::escribir_mensaje(*c, m));
    auto r = prueba::leer_mensaje(*c);
    ASSERT_TRUE(r) << m.datos;
    EXPECT_EQ(r->datos.substr(0, 6), "ERROR ") << m.datos;
  }
}

TEST(ServidorPrueba, UnaPeticionPorConexion) {
  ServidorEncuentro s;
  auto r = prueba::pedir(s.servidor(), "CONSULTAR 1", "EN-LINEA");
  ASSERT_TRUE(r);
  ASSERT_TRUE(prueba::escribir_mensaje(r->conexion, {false, "VURNO/4 CONSULTAR 2"}));
  // Makes sure the second request has arrived; only then does the single EN-LINEA in the record
  // show that it went unanswered.
  EXPECT_TRUE(s.esperar([](const auto& t) { return prueba::textos(t, Sentido::Entrada).size() == 2; }));
  EXPECT_EQ(prueba::textos(s.tramas(), Sentido::Salida), std::vector<std::string>{"EN-LINEA"});
}

TEST(ServidorPrueba, RegistroNuevoSustituyeAlAnterior) {
  ServidorEncuentro s;
  Identidad i;
  i.id = kId;
  i.ficha.fill(3);
  s.dar_de_alta(i);
  auto viejo = prueba::pedir(s.servidor(), peticion_registrar(i, std::nullopt).value(), "OK");
  auto nuevo = prueba::pedir(s.servidor(), peticion_registrar(i, std::nullopt).value(), "OK");
  ASSERT_TRUE(viejo && nuevo);
  EXPECT_FALSE(prueba::leer_mensaje(viejo->conexion));  // closed by the server
  // Closing the old connection must not take the ID offline, since the newer registration now
  // holds it.
  EXPECT_TRUE(s.en_linea(kId));
  { auto fin = std::move(nuevo->conexion); }
  EXPECT_TRUE(s.esperar_en_linea(kId, false));
}

TEST(ServidorPrueba, PingSinRespuestaSiSeLePide) {
  ServidorEncuentro s;
  s.agregar_conducta(Conducta("PING").terminar(Final::Callar));
  Identidad i;
  i.id = kId;
  s.dar_de_alta(i);
  auto r = prueba::pedir(s.servidor(), peticion_registrar(i, std::nullopt).value(), "OK");
  ASSERT_TRUE(r);
  ASSERT_TRUE(prueba::escribir_mensaje(r->conexion, {false, "PING"}));
  ASSERT_TRUE(prueba::escribir_mensaje(r->conexion, {false, "PING"}));
  // Three texts came in, the registration and two PINGs, but only the OK went out.
  EXPECT_TRUE(s.esperar([](const auto& t) { return prueba::textos(t, Sentido::Entrada).size() == 3; }));
  EXPECT_EQ(prueba::textos(s.tramas(), Sentido::Salida), std::vector<std::string>{"OK"});
}

TEST(ServidorPrueba, AtenderSinLlamadaSeRechaza) {
  ServidorEncuentro s;
  auto r = prueba::pedir(s.servidor(), "ATENDER 9", "UNIDOS");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tipo, TipoErrorEncuentro::TextoServidor);
}

TEST(ServidorPrueba, LlamadaSinAtenderVence) {
  prueba::OpcionesServidor o;
  // The host stays registered but never sends ATENDER, so this short limit is what ends the call,
  // and quickly.
  o.espera_atender = std::chrono::milliseconds(100);
  ServidorEncuentro s(o);
  Identidad i;
  i.id = kId;
  s.dar_de_alta(i);
  auto registro = prueba::pedir(s.servidor(), peticion_registrar(i, std::nullopt).value(), "OK");
  auto r = prueba::pedir(s.servidor(), "LLAMAR 123456789 -", "UNIDOS");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tipo, TipoErrorEncuentro::TextoServidor);
}

TEST(ServidorPrueba, UnidosAntesDeCualquierTramaRelevadaYEnOrden) {
  ServidorEncuentro s;
  Par par = unir(s);
  // Interleaved Text and Binary frames in both directions.
  std::vector<Mensaje> ida, vuelta;
  for (int k = 0; k < 40; ++k) {
    // Every third frame is Text, starting with k = 0, and sizes grow to 1446 bytes at k = 39, so
    // order and type are checked over varied lengths.
    ida.push_back({k % 3 != 0, "v" + std::to_string(k) + std::string(static_cast<std::size_t>(k * 37), 'a')});
    vuelta.push_back({k % 2 == 0, "a" + std::to_string(k)});
  }
  // Writing from a second thread makes both directions overlap while this one sends the replies.
  std::thread escritor([&] {
    for (const auto& m : ida) prueba::escribir_mensaje(par.visor, m);
  });
  for (const auto& m : vuelta) ASSERT_TRUE(prueba::escribir_mensaje(par.anfitrion, m));
  for (const auto& m : ida) EXPECT_EQ(prueba::leer_mensaje(par.anfitrion), m);
  escritor.join();
  for (const auto& m : vuelta) EXPECT_EQ(prueba::leer_mensaje(par.visor), m);

  ASSERT_EQ(s.uniones().size(), 1u);
  auto u = s.uniones()[0];
  auto tramas = s.tramas();
  for (auto conexion : {u.llamador, u.anfitrion}) {
    auto salidas = salidas_a(tramas, conexion);
    ASSERT_FALSE(salidas.empty());
    EXPECT_EQ(salidas[0].datos, "UNIDOS");
    // Each leg gets UNIDOS plus the 40 frames of the other side, 41 in all; a lost or doubled
    // frame would change the count.
    EXPECT_EQ(salidas.size(), 1 + (conexion == u.llamador ? vuelta.size() : ida.size()));
  }
}

TEST(ServidorPrueba, CortarUnTramoTrasVariasTramas) {
  ServidorEncuentro s;
  // Set before the legs are joined, so that the count of two starts with the first relayed frame.
  s.cortar_tramo(Lado::Anfitrion, 2);
  Par par = unir(s);
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(prueba::escribir_mensaje(par.visor, {true, std::to_string(k)}));
  EXPECT_EQ(prueba::leer_mensaje(par.anfitrion), (Mensaje{true, "0"}));
  EXPECT_EQ(prueba::leer_mensaje(par.anfitrion), (Mensaje{true, "1"}));
  EXPECT_FALSE(prueba::leer_mensaje(par.anfitrion));  // cut after the second
  // The viewer's leg stays open and its frames go nowhere.
  ASSERT_TRUE(prueba::escribir_mensaje(par.visor, {true, "3"}));
  // The record holds frames in both directions, so a relayed "3" would appear twice; exactly one
  // means it was received and not passed on.
  EXPECT_TRUE(s.esperar([](const auto& t) {
    return std::count_if(t.begin(), t.end(), [](const Trama& x) { return x.datos == "3"; }) == 1;
  }));
}

TEST(ServidorPrueba, UnLadoQueTerminaCierraAlOtro) {
  ServidorEncuentro s;
  Par par = unir(s);
  { auto fin = std::move(par.visor); }
  // The read returns empty because the server closes this leg once the viewer's connection is
  // destroyed.
  EXPECT_FALSE(prueba::leer_mensaje(par.anfitrion));
}

}  // namespace
}  // namespace encuentro
