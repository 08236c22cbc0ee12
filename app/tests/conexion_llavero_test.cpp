// A remembered password in a real gnome-keyring (private bus), a real host
// reached by ID through the test rendezvous server's relay: what the host's
// refusals do to the keyring entry.
#include <gtest/gtest.h>

#include "anfitrion/textos.hpp"
#include "apoyo/anfitrion.hpp"
#include "apoyo/banco_cuenta.hpp"
#include "apoyo/llavero_prueba.hpp"
#include "apoyo/pagina.hpp"
#include "apoyo/servidor_encuentro.hpp"
#include "conexion/conectar.hpp"
#include "cuenta/llavero.hpp"
#include "llamadas/llamadas.hpp"
#include "registro/registro.hpp"

namespace app {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kIdAnfitrion = 987654321;
constexpr const char* kClaveBuena = "la buena";

PedidoConexion desatendida(std::string codigo) {
  PedidoConexion p;
  p.destino = std::to_string(kIdAnfitrion);
  p.codigo = Secreto(std::move(codigo));
  p.codecs = nucleo::CODEC_JPEG;
  p.desatendido = true;
  return p;
}

class ConexionLlavero : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demonio_ = prueba::llavero_del_proceso());
    auto config = prueba::config_base();
    config.identidad.emplace();
    config.identidad->id = kIdAnfitrion;
    config.identidad->ficha.fill(0x42);
    config.servidor = servidor_.servidor();
    config.desatendido.emplace();
    config.desatendido->clave = kClaveBuena;
    anfitrion_.emplace(config);
    encuentro::Identidad alta;
    alta.id = kIdAnfitrion;
    alta.ficha.fill(0x42);
    servidor_.dar_de_alta(alta);
    ASSERT_TRUE(encuentro::iniciar_registro(*anfitrion_->servicio));
    ASSERT_TRUE(servidor_.esperar_en_linea(kIdAnfitrion, true));
    entorno_ = std::make_unique<EntornoCuenta>(
        EntornoCuenta{*banco_.estado, llavero_, banco_.transporte, banco_.apagado, banco_.emisor});
    entorno_->nombre_equipo = [] { return "caña"; };
  }
  void TearDown() override {
    banco_.estado->sesion_visor.poner(nullptr);
    llavero_.borrar(clave_recordada(kIdAnfitrion));
  }

  tl::expected<Sesion, FalloConexion> conectar(PedidoConexion p) {
    auto pagina = std::make_shared<prueba::PaginaPrueba>();
    PiezasConexion piezas;
    piezas.directa = encuentro::fabrica_sin_directa();
    auto r = conectar_visor(*entorno_, std::move(p), pagina->extremos(), piezas);
    if (!r) {
      EXPECT_TRUE(anfitrion_->libre());  // ready for the next attempt
    }
    return r;
  }
  std::optional<std::string> recordada() const { return demonio_->buscar(clave_recordada(kIdAnfitrion)); }

  prueba::DemonioLlavero* demonio_ = nullptr;
  prueba::ServidorEncuentro servidor_;
  std::optional<prueba::AnfitrionPrueba> anfitrion_;
  prueba::BancoCuenta banco_{servidor_.servidor()};
  LlaveroSistema llavero_;
  std::unique_ptr<EntornoCuenta> entorno_;
};

// A stranger's five wrong guesses lock the host out; the owner's remembered
// password is refused with the lock-out sentence and stays remembered, and
// works once the lock-out is over.
TEST_F(ConexionLlavero, BloqueoNoBorraLaClaveRecordada) {
  ASSERT_TRUE(llavero_.guardar(clave_recordada(kIdAnfitrion), kClaveBuena));
  for (int i = 0; i < 5; ++i) {
    auto r = conectar(desatendida("mala"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (FalloConexion{nucleo::FRASE_CLAVE_EQUIVOCADA, false, true, false}));
  }
  auto r = conectar(desatendida(""));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (FalloConexion{nucleo::FRASE_BLOQUEADO, false, true, false}));
  EXPECT_EQ(recordada(), kClaveBuena);

  anfitrion_->reloj.avanzar(anfitrion_->estado->tiempos.bloqueo + 1s);
  r = conectar(desatendida(""));
  ASSERT_TRUE(r) << r.error().mensaje;
  EXPECT_EQ(recordada(), kClaveBuena);
}

// The host's own wrong-password answer, after the keys, still forgets it.
TEST_F(ConexionLlavero, ClaveRecordadaEquivocadaSeBorra) {
  ASSERT_TRUE(llavero_.guardar(clave_recordada(kIdAnfitrion), "vieja"));
  auto r = conectar(desatendida(""));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (FalloConexion{nucleo::FRASE_CLAVE_EQUIVOCADA, false, true, false}));
  EXPECT_FALSE(recordada());
}

}  // namespace
}  // namespace app
