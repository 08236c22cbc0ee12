// A rendezvous server whose name the name server never answers for: the
// request ends at its connection deadline, or at once on a stop, instead
// of when the resolver gives up. Each case runs in a child with namespaces
// of its own; the network run time starts there, never in this process
// (a forked copy of its running threads would not run), so no test in this
// program may start it here.
#include <gtest/gtest.h>
#include <netdb.h>

#include <future>
#include <thread>

#include "apoyo/aparejo.hpp"
#include "apoyo/cliente_prueba.hpp"
#include "apoyo/nombres_aislados.hpp"

namespace encuentro {
namespace {

constexpr const char* kServidorMudo = "ws://servidor-mudo.prueba:21116";

std::optional<std::string> en_hijo(const std::function<std::string()>& prueba) {
  return prueba::en_hijo_aislado("127.0.0.1 localhost\n", prueba::Dns::Mudo, prueba);
}

TEST(PedirAUnNombreMudo, VenceElPlazoDeConexion) {
  auto leido = en_hijo([] {
    TiemposEncuentro t{std::chrono::milliseconds(200), std::chrono::milliseconds(200)};
    auto r = prueba::pedir(kServidorMudo, "CONSULTAR 1", "EN-LINEA", t);
    return r ? std::string("respondido") : describir_error_encuentro(r.error());
  });
  if (!leido) SALTAR_SIN_APAREJO("no mount or network namespace here");
  EXPECT_EQ(*leido, "error de red: timed out");
}

// A name server that fails: the request ends with the resolver's own text,
// kept when the connect flow turns it into the core's network error.
TEST(PedirConServidorDeNombresFallido, ElErrorTraeElTextoDelResolvedor) {
  auto leido = prueba::en_hijo_aislado("127.0.0.1 localhost\n", prueba::Dns::Fallido, [] {
    auto r = prueba::pedir("ws://servidor.prueba:21116", "CONSULTAR 1", "EN-LINEA");
    if (r) return std::string("respondido");
    auto nucleo = a_error_nucleo(r.error());
    return describir_error_encuentro(r.error()) + "|" + (nucleo.tipo == nucleo::TipoError::Red ? "Red " : "otro ") +
           nucleo::mostrar_error_nucleo(nucleo);
  });
  if (!leido) SALTAR_SIN_APAREJO("no mount or network namespace here");
  const std::string texto = std::string("error de red: ") + ::gai_strerror(EAI_AGAIN);
  EXPECT_EQ(*leido, texto + "|Red " + texto);
}

TEST(PedirAUnNombreMudo, UnaParadaCortaLaBusqueda) {
  // Stopped before the request begins, and while its look-up waits.
  for (auto antes_de_parar : {std::chrono::milliseconds(0), std::chrono::milliseconds(100)}) {
    auto leido = en_hijo([antes_de_parar] {
      // Deadlines far beyond the wait below: only the stop can end it.
      TiemposEncuentro t{std::chrono::milliseconds(60000), std::chrono::milliseconds(60000),
                         std::chrono::milliseconds(20)};
      auto detener = std::make_shared<std::atomic<bool>>(false);
      std::promise<ResultadoEncuentro<RespuestaServidor>> respuesta;
      auto futuro = respuesta.get_future();
      pedir_al_servidor(
          kServidorMudo, "CONSULTAR 1", "EN-LINEA",
          [&respuesta](ResultadoEncuentro<RespuestaServidor> r) { respuesta.set_value(std::move(r)); }, t, detener);
      std::this_thread::sleep_for(antes_de_parar);
      detener->store(true);
      if (futuro.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::string("sin respuesta");
      auto r = futuro.get();
      return r ? std::string("respondido") : describir_error_encuentro(r.error());
    });
    if (!leido) SALTAR_SIN_APAREJO("no mount or network namespace here");
    EXPECT_EQ(*leido, "error de red: connection aborted") << antes_de_parar.count() << " ms";
  }
}

TEST(PedirAUnNombreMudo, NoDetieneLaBusquedaDeOtroNombre) {
  // One request waits on the silent name server; a second one, to a name
  // the hosts file holds, goes on at once: nothing listens there, so it
  // ends refused well within its deadline instead of timing out behind
  // the first look-up.
  auto leido = prueba::en_hijo_aislado("127.0.0.1 localhost\n127.0.0.1 cercano.prueba\n", prueba::Dns::Mudo, [] {
    auto detener = std::make_shared<std::atomic<bool>>(false);
    TiemposEncuentro largo{std::chrono::milliseconds(60000), std::chrono::milliseconds(60000),
                           std::chrono::milliseconds(20)};
    std::promise<void> primero;
    pedir_al_servidor(
        kServidorMudo, "CONSULTAR 1", "EN-LINEA", [&primero](ResultadoEncuentro<RespuestaServidor>) { primero.set_value(); },
        largo, detener);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TiemposEncuentro corto{std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)};
    auto r = prueba::pedir("ws://cercano.prueba:9", "CONSULTAR 1", "EN-LINEA", corto);
    detener->store(true);
    primero.get_future().wait_for(std::chrono::seconds(20));
    return r ? std::string("respondido") : describir_error_encuentro(r.error());
  });
  if (!leido) SALTAR_SIN_APAREJO("no mount or network namespace here");
  EXPECT_EQ(*leido, "error de red: connection refused");
}

}  // namespace
}  // namespace encuentro
