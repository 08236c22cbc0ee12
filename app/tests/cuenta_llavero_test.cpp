// The keyring client against a real gnome-keyring on a private bus.
#include <gtest/gtest.h>

#include "apoyo/llavero_prueba.hpp"
#include "cuenta/llavero.hpp"

namespace {

using namespace std::chrono_literals;

// One bus and daemon per process: the keyring client's bus connection is
// the process's shared session connection.
class LlaveroReal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = prueba::BusDeSesion::iniciar().release();
    if (bus_) demonio_ = prueba::DemonioLlavero::iniciar(bus_->direccion()).release();
  }
  static void TearDownTestSuite() {
    delete demonio_;
    delete bus_;
  }
  void SetUp() override { ASSERT_TRUE(demonio_); }
  static inline prueba::BusDeSesion* bus_ = nullptr;
  static inline prueba::DemonioLlavero* demonio_ = nullptr;
};

TEST_F(LlaveroReal, GuardarLeerReemplazarYBorrar) {
  app::LlaveroSistema llavero;
  const std::string clave = "https://h.example/api";
  EXPECT_FALSE(llavero.leer(clave));
  ASSERT_TRUE(llavero.guardar(clave, "credencial ñ 1"));
  EXPECT_EQ(llavero.leer(clave)->texto(), "credencial ñ 1");
  EXPECT_EQ(demonio_->buscar(clave), "credencial ñ 1");
  EXPECT_EQ(demonio_->etiquetas(), "keyring:https://h.example/api@com.brelmit.vurno\n");

  ASSERT_TRUE(llavero.guardar(clave, "credencial 2"));
  EXPECT_EQ(llavero.leer(clave)->texto(), "credencial 2");
  EXPECT_EQ(demonio_->etiquetas(), "keyring:https://h.example/api@com.brelmit.vurno\n");

  ASSERT_TRUE(llavero.guardar(app::clave_recordada(100000000), "otra"));
  llavero.borrar(clave);
  EXPECT_FALSE(llavero.leer(clave));
  EXPECT_FALSE(demonio_->buscar(clave));
  llavero.borrar(clave);  // already gone: nothing happens
  llavero.borrar("nunca-guardada");
  EXPECT_EQ(demonio_->buscar("clave-100000000"), "otra");
}

TEST_F(LlaveroReal, UnaParadaYaPedidaNoEspera) {
  app::LlaveroSistema llavero;
  ASSERT_TRUE(llavero.guardar("parada", "v"));
  std::stop_source fuente;
  fuente.request_stop();
  EXPECT_FALSE(llavero.leer("parada", fuente.get_token()));
  EXPECT_FALSE(llavero.guardar("parada", "w", fuente.get_token()));
  EXPECT_EQ(llavero.leer("parada")->texto(), "v");
}

}  // namespace
