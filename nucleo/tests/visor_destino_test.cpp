// How the viewer reads an address it is given, as a table that never
// connects; a name with IPv6 addresses only, resolved through a hosts file
// of this test's own, and a name whose server never answers (each in
// namespaces of a child process).
#include <gtest/gtest.h>
#include <netdb.h>

#include "apoyo/aparejo.hpp"
#include "apoyo/nombres_aislados.hpp"
#include "visor/sesion.hpp"

namespace nucleo {
namespace {

TEST(LeerDestino, Tabla) {
  struct Caso {
    const char* entrada;
    DestinoLeido esperado;
  };
  const Caso casos[] = {
      {"192.168.1.20", {"192.168.1.20", "192.168.1.20", "47800", true}},
      {"192.168.1.20:5000", {"192.168.1.20:5000", "192.168.1.20", "5000", true}},
      {"  10.0.0.7:1\t", {"10.0.0.7:1", "10.0.0.7", "1", true}},
      {"\u00a010.0.0.7\u00a0", {"10.0.0.7", "10.0.0.7", "47800", true}},
      {"\u3000[fd00::5]:6000\u2003", {"[fd00::5]:6000", "fd00::5", "6000", true}},
      {"fd00::5", {"fd00::5", "fd00::5", "47800", true}},
      {"[fd00::5]", {"[fd00::5]", "fd00::5", "47800", true}},
      {"oficina.example", {"oficina.example", "oficina.example", "47800", false}},
      {"oficina.example:5000", {"oficina.example:5000", "oficina.example", "5000", false}},
      {"oficina.example:http", {"oficina.example:http", "oficina.example", "http", false}},
      {"10.0.0.7:99999", {"10.0.0.7:99999", "10.0.0.7", "99999", false}},
      {":5000", {":5000", "", "5000", false}},
      {"", {"", "", "47800", false}},
  };
  for (const auto& c : casos) EXPECT_EQ(leer_destino(c.entrada), c.esperado) << c.entrada;
}

TEST(ConectarADireccion, VacioONombreSinHostNoSeEncuentra) {
  for (const char* d : {"", "   ", ":5000", "\u00a0"}) {
    auto r = conectar_a_direccion(d);
    ASSERT_FALSE(r) << d;
    EXPECT_EQ(r.error().tipo, TipoError::Rechazado) << d;
    EXPECT_EQ(r.error().texto, "No se encontró el equipo «" + std::string(leer_destino(d).texto) + "».");
  }
}

// In a child with namespaces of its own, so the hosts file it binds over
// /etc/hosts is seen by nothing else.
TEST(ConectarADireccion, NombreSoloIpv6NoSeEncuentra) {
  auto leido = prueba::en_hijo_aislado("127.0.0.1 localhost\nfd00::5 solo-seis\n", prueba::Dns::Ninguno, [] {
    auto r = conectar_a_direccion("  solo-seis ");
    return r ? std::string("conectado") : mostrar_error_nucleo(r.error());
  });
  if (!leido) SALTAR_SIN_APAREJO("no mount or network namespace here");
  EXPECT_EQ(*leido, "No se encontró el equipo «solo-seis».");
}

// A name server that never answers: the attempt ends at the look-up's
// deadline as a network time-out instead of waiting for the resolver.
TEST(ConectarADireccion, NombreSinRespuestaVenceSuPlazo) {
  auto leido = prueba::en_hijo_aislado("127.0.0.1 localhost\n", prueba::Dns::Mudo, [] {
    TiemposVisor t;
    t.resolucion = std::chrono::milliseconds(100);
    auto r = conectar_a_direccion("equipo-mudo.prueba", t);
    if (r) return std::string("conectado");
    return r.error().tipo == TipoError::Red && r.error().red == TipoRed::TiempoAgotado
               ? std::string("tiempo agotado")
               : mostrar_error_nucleo(r.error());
  });
  if (!leido) SALTAR_SIN_APAREJO("no mount or network namespace here");
  EXPECT_EQ(*leido, "tiempo agotado");
}

// A name server that fails: a network error in the resolver's own words,
// not a host that does not answer.
TEST(ConectarADireccion, NombreConServidorFallidoEsErrorDeRed) {
  auto leido = prueba::en_hijo_aislado("127.0.0.1 localhost\n", prueba::Dns::Fallido, [] {
    auto r = conectar_a_direccion("equipo.prueba:5000");
    if (r) return std::string("conectado");
    return std::string(r.error().tipo == TipoError::Red ? "Red " : "otro ") + mostrar_error_nucleo(r.error());
  });
  if (!leido) SALTAR_SIN_APAREJO("no mount or network namespace here");
  EXPECT_EQ(*leido, "Red error de red: " + std::string(::gai_strerror(EAI_AGAIN)));
}

}  // namespace
}  // namespace nucleo
