#include <utility>

#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include "apoyo/aparejo.hpp"
#include "apoyo/espacios_red.hpp"
#include "apoyo/relevo_falso.hpp"

namespace encuentro::directa {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using ::prueba::EspaciosRed;
using ::prueba::IP_STUN;
using prueba::Lado;
using ::prueba::RedEn;
using prueba::opciones;
using prueba::tiempos_de_prueba;
using prueba::unir;
using namespace std::chrono_literals;

// The STUN server answers once the routers pass its traffic.
bool stun_responde(RedEn& red) {
  const std::string servidor = std::string(IP_STUN) + ":3478";
  for (int i = 0; i < 50; ++i) {
    auto r = std::make_shared<std::promise<std::vector<DireccionUdp>>>();
    auto f = r->get_future();
    asio::post(red.io, [&red, r, servidor] {
      auto socket = std::make_shared<udp::socket>(red.io, udp::endpoint(udp::v4(), 0));
      asio::co_spawn(red.io, consultar_stun(*socket, Reloj::now() + 100ms, {servidor}),
                     [socket, r](std::exception_ptr, std::vector<DireccionUdp> v) { r->set_value(v); });
    });
    if (!f.get().empty()) return true;
  }
  return false;
}

struct Sesion {
  ResultadoDirecta anfitrion, visor;
  std::optional<Candidatos> texto_anfitrion, texto_visor;
};

Sesion intentar_sesion(EspaciosRed& redes) {
  RedEn h1(redes.ns("h1")), h2(redes.ns("h2"));
  EXPECT_TRUE(stun_responde(h1) && stun_responde(h2)) << "the STUN server behind the routers did not answer";

  auto t = tiempos_de_prueba();
  t.servidores_stun = {std::string(IP_STUN) + ":3478"};
  auto oa = opciones(true), ov = opciones(false);
  oa.remoto = ov.remoto = true;
  Lado anfitrion, visor;
  unir(anfitrion, visor);
  auto entrega_a = anfitrion.relevo->entrega();
  auto entrega_v = visor.relevo->entrega();
  anfitrion.lanzar(h1.io.get_executor(), oa, t);
  visor.lanzar(h2.io.get_executor(), ov, t);
  Sesion s{anfitrion.fin(), visor.fin(), leer_candidatos(anfitrion.relevo->primer_enviado()),
           leer_candidatos(visor.relevo->primer_enviado())};
  if (s.anfitrion == ResultadoDirecta::Entregado && s.visor == ResultadoDirecta::Entregado) {
    auto fa = entrega_a.get();
    auto fv = entrega_v.get();
    const std::vector<std::uint8_t> b = {'p', 'a', 's', 'o'};
    prueba::escribir_todo(*fv->escritura, b);
    EXPECT_EQ(prueba::leer_todo(*fa->lectura, b.size()), b);
  }
  return s;
}

// Makes the namespaces of one test, or leaves the test (skip, or failure under CI).
#define CREAR_REDES(redes, aleatorio, sin_udp)                                          \
  EspaciosRed redes;                                                                    \
  if (auto fallo = redes.crear_nat(aleatorio, sin_udp)) SALTAR_SIN_APAREJO(*fallo)

TEST(DirectaNat, LaPerforacionAtraviesaDosRoutersQueTraducenDirecciones) {
  CREAR_REDES(redes, false, false);
  const Sesion s = intentar_sesion(redes);
  EXPECT_EQ(nombre_resultado(s.anfitrion), "Entregado");
  EXPECT_EQ(nombre_resultado(s.visor), "Entregado");
  ASSERT_TRUE(s.texto_anfitrion && s.texto_visor);
  // Interface address first, then the router's public address from STUN.
  ASSERT_EQ(s.texto_anfitrion->direcciones.size(), 2u);
  EXPECT_EQ(s.texto_anfitrion->direcciones[0].address().to_string(), "10.1.0.2");
  EXPECT_EQ(s.texto_anfitrion->direcciones[1].address().to_string(), "198.51.100.1");
  ASSERT_EQ(s.texto_visor->direcciones.size(), 2u);
  EXPECT_EQ(s.texto_visor->direcciones[1].address().to_string(), "198.51.100.2");
}

TEST(DirectaNat, ConPuertosAleatoriosLaSesionSeQuedaEnElRelevo) {
  CREAR_REDES(redes, true, false);
  const Sesion s = intentar_sesion(redes);
  EXPECT_EQ(nombre_resultado(s.anfitrion), "SinConexion");
  EXPECT_EQ(nombre_resultado(s.visor), "SinConexion");
}

TEST(DirectaNat, SinUdpLaSesionSeQuedaEnElRelevo) {
  CREAR_REDES(redes, false, true);
  const Sesion s = intentar_sesion(redes);
  EXPECT_EQ(nombre_resultado(s.anfitrion), "SinConexion");
  EXPECT_EQ(nombre_resultado(s.visor), "SinConexion");
}

}  // namespace
}  // namespace encuentro::directa
