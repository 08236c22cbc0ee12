// How the viewer reads an address it is given, as a table that never
// connects; and a name with IPv6 addresses only, resolved through a hosts
// file of this test's own (in a mount namespace of a child process).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "apoyo/carpeta_temporal.hpp"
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

// In a child with its own mount namespace, so the hosts file it binds over
// /etc/hosts is seen by nothing else.
TEST(ConectarADireccion, NombreSoloIpv6NoSeEncuentra) {
  prueba::CarpetaTemporal carpeta;
  const auto hosts = carpeta.ruta() / "hosts";
  std::ofstream(hosts) << "127.0.0.1 localhost\nfd00::5 solo-seis\n";
  int tubo[2];
  ASSERT_EQ(::pipe(tubo), 0);
  pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    ::close(tubo[0]);
    std::string salida;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
      salida = "sin espacio de montaje";
    } else {
      auto r = conectar_a_direccion("  solo-seis ");
      salida = r ? "conectado" : mostrar_error_nucleo(r.error());
    }
    (void)!::write(tubo[1], salida.data(), salida.size());
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::string leido;
  char buf[256];
  ssize_t n;
  while ((n = ::read(tubo[0], buf, sizeof buf)) > 0) leido.append(buf, static_cast<std::size_t>(n));
  ::close(tubo[0]);
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  if (leido == "sin espacio de montaje") GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(leido, "No se encontró el equipo «solo-seis».");
}

}  // namespace
}  // namespace nucleo
