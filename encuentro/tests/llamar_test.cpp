// The viewer's call through the test server: the host's push, its answer,
// "UNIDOS" or "UNIDOS DIRECTO" on both sides, then frames relayed.
#include <gtest/gtest.h>

#include "apoyo/cliente_prueba.hpp"
#include "apoyo/servidor_encuentro.hpp"
#include "cliente/entorno_red.hpp"
#include "llamadas/llamadas.hpp"
#include "cliente/peticiones.hpp"

namespace encuentro {
namespace {

using prueba::Conducta;
using prueba::Mensaje;
using prueba::ServidorEncuentro;

constexpr std::uint64_t kId = 123456789;

class Llamar : public ::testing::Test {
 protected:
  void iniciar(prueba::OpcionesServidor opciones = {}) {
    servidor_ = std::make_unique<ServidorEncuentro>(std::move(opciones));
    anfitrion_.id = kId;
    anfitrion_.ficha.fill(0x5a);
    servidor_->dar_de_alta(anfitrion_);
    auto r = prueba::pedir(servidor_->servidor(), peticion_registrar(anfitrion_, std::nullopt).value(), "OK");
    ASSERT_TRUE(r) << describir_error_encuentro(r.error());
    registro_.emplace(std::move(r->conexion));
  }

  // Starts the call; the answer comes on the returned receiver.
  Receptor<RespuestaUnion> llamar(const std::string& peticion, std::function<void()> al_pasar = [] {}) {
    auto [enviador, receptor] = canal_unico<RespuestaUnion>();
    unir_llamada(servidor_->servidor(), peticion, std::move(al_pasar), true, false, std::move(enviador));
    return std::move(receptor);
  }

  // The host reads the push and answers on a new connection.
  ConexionWs atender(const std::string& esperado) {
    auto aviso = prueba::leer_mensaje(*registro_);
    EXPECT_TRUE(aviso);
    EXPECT_EQ(aviso->datos, esperado);
    auto numero = aviso->datos.substr(8, aviso->datos.find(' ', 8) - 8);
    auto r = prueba::pedir(servidor_->servidor(), "ATENDER " + numero, "UNIDOS");
    EXPECT_TRUE(r);
    return std::move(r->conexion);
  }

  std::unique_ptr<ServidorEncuentro> servidor_;
  Identidad anfitrion_;
  std::optional<ConexionWs> registro_;
};

TEST_F(Llamar, UnidosYRelevoEnAmbosSentidos) {
  iniciar();
  auto receptor = llamar(peticion_llamar(kId, "pase", ModoLlamada::Atendida).value());
  ConexionWs lado_anfitrion = atender("LLAMADA 1");
  auto respuesta = receptor.esperar();
  ASSERT_TRUE(respuesta && *respuesta) << describir_error_encuentro(respuesta->error());
  EXPECT_EQ((*respuesta)->respuesta, "UNIDOS");
  EXPECT_FALSE((*respuesta)->directa);
  ConexionWs& lado_visor = (*respuesta)->conexion;

  const Mensaje ida[] = {{true, std::string("\x00\x01\xff", 3)}, {false, "CANDIDATOS x"}, {true, std::string(60000, 'z')}};
  for (const auto& m : ida) ASSERT_TRUE(prueba::escribir_mensaje(lado_visor, m));
  for (const auto& m : ida) EXPECT_EQ(prueba::leer_mensaje(lado_anfitrion), m);
  ASSERT_TRUE(prueba::escribir_mensaje(lado_anfitrion, {true, "vuelta"}));
  EXPECT_EQ(prueba::leer_mensaje(lado_visor), (Mensaje{true, "vuelta"}));
}

TEST_F(Llamar, DesatendidaConPermisoLlegaEnElAviso) {
  iniciar();
  auto receptor = llamar(peticion_llamar(kId, std::nullopt, ModoLlamada::DesatendidaConPermiso, "perm1").value());
  ConexionWs lado_anfitrion = atender("LLAMADA 1 desatendido perm1");
  auto respuesta = receptor.esperar();
  ASSERT_TRUE(respuesta && *respuesta);
}

TEST_F(Llamar, UnidosDirectoDaOpciones) {
  prueba::OpcionesServidor o;
  o.directo = true;
  iniciar(o);
  int pasos = 0;
  auto receptor = llamar(peticion_llamar(kId, std::nullopt, ModoLlamada::Atendida).value(), [&pasos] { ++pasos; });
  ConexionWs lado_anfitrion = atender("LLAMADA 1");
  auto respuesta = receptor.esperar();
  ASSERT_TRUE(respuesta && *respuesta);
  ASSERT_TRUE((*respuesta)->directa);
  const OpcionesDirecta& d = *(*respuesta)->directa;
  EXPECT_FALSE(d.es_anfitrion);
  EXPECT_TRUE(d.permitir);
  EXPECT_FALSE(d.remoto);  // the server is on this machine
  d.al_pasar();
  EXPECT_EQ(pasos, 1);
}

TEST_F(Llamar, SoloUnidosDirectoExactoPermiteLaDirecta) {
  iniciar();
  const std::pair<const char*, bool> casos[] = {
      {"UNIDOS", false}, {"UNIDOS directo", false}, {"UNIDOS DIRECTO x", false}, {"UNIDOS DIRECTO", true}};
  for (const auto& [texto, directa] : casos) {
    servidor_->agregar_conducta(Conducta("LLAMAR").contestar(texto).solo(1));
    auto respuesta = llamar("LLAMAR 123456789 -").esperar();
    ASSERT_TRUE(respuesta && *respuesta) << texto;
    EXPECT_EQ((*respuesta)->directa.has_value(), directa) << texto;
  }
}

TEST_F(Llamar, RechazosDelServidor) {
  iniciar();
  auto offline = llamar("LLAMAR 987654321 -").esperar();
  ASSERT_TRUE(offline && !*offline);
  EXPECT_EQ(offline->error().tipo, TipoErrorEncuentro::TextoServidor);

  servidor_->agregar_conducta(Conducta("LLAMAR").contestar("CUENTA Tu pase caducó.").solo(1));
  auto cuenta = llamar("LLAMAR 123456789 viejo").esperar();
  ASSERT_TRUE(cuenta && !*cuenta);
  EXPECT_EQ(cuenta->error(), ErrorEncuentro::texto_cuenta("Tu pase caducó."));
}

TEST_F(Llamar, SinNadieEsperandoLaConexionSeCierra) {
  iniciar();
  {
    auto receptor = llamar("LLAMAR 123456789 -");
    // The caller gives up before the host answers.
  }
  ConexionWs lado_anfitrion = atender("LLAMADA 1");
  // The viewer's leg is closed at once, so the server ends the host's leg.
  EXPECT_FALSE(prueba::leer_mensaje(lado_anfitrion));
}

}  // namespace
}  // namespace encuentro
