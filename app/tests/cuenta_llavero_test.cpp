// The keyring client against a real gnome-keyring on a private bus.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "apoyo/llavero_prueba.hpp"
#include "cuenta/llavero.hpp"

namespace {

using namespace std::chrono_literals;

// There is no clean-up between tests, so entries may remain; each test uses keys of its own.
class LlaveroReal : public ::testing::Test {
 protected:
  void SetUp() override {
    demonio_ = prueba::llavero_del_proceso();
    ASSERT_TRUE(demonio_);
  }
  prueba::DemonioLlavero* demonio_ = nullptr;
};

TEST_F(LlaveroReal, GuardarLeerReemplazarYBorrar) {
  app::LlaveroSistema llavero;
  const std::string clave = "https://h.example/api";
  EXPECT_FALSE(llavero.leer(clave));
  ASSERT_TRUE(llavero.guardar(clave, "credencial ñ 1"));
  EXPECT_EQ(llavero.leer(clave)->texto(), "credencial ñ 1");
  EXPECT_EQ(demonio_->buscar(clave), "credencial ñ 1");
  // An exact match: it holds only while the keyring has no other entry.
  EXPECT_EQ(demonio_->etiquetas(), "keyring:https://h.example/api@com.brelmit.vurno\n");

  ASSERT_TRUE(llavero.guardar(clave, "credencial 2"));
  EXPECT_EQ(llavero.leer(clave)->texto(), "credencial 2");
  // Still one label after the second write, so saving under an existing key replaces the entry
  // instead of adding another.
  EXPECT_EQ(demonio_->etiquetas(), "keyring:https://h.example/api@com.brelmit.vurno\n");

  // A neighbour that must survive, showing that deletion goes by key.
  ASSERT_TRUE(llavero.guardar(app::clave_recordada(100000000), "otra"));
  llavero.borrar(clave);
  EXPECT_FALSE(llavero.leer(clave));
  EXPECT_FALSE(demonio_->buscar(clave));
  llavero.borrar(clave);  // already gone: nothing happens
  llavero.borrar("nunca-guardada");
  EXPECT_EQ(demonio_->buscar("clave-100000000"), "otra");
}

// First uses from several threads at once share the one set-up.
TEST_F(LlaveroReal, PrimerUsoDesdeVariosHilos) {
  app::LlaveroSistema llavero;
  std::vector<std::thread> hilos;
  std::atomic<int> bien{0};
  for (int i = 0; i < 4; ++i) {
    // i is copied because the loop goes on changing it; the rest is taken by reference and
    // outlives the threads, which are joined below.
    hilos.emplace_back([&, i] {
      const std::string clave = "hilo-" + std::to_string(i);
      if (llavero.guardar(clave, "v" + std::to_string(i)) && llavero.leer(clave) == app::Secreto("v" + std::to_string(i)))
        ++bien;
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(bien.load(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(demonio_->buscar("hilo-" + std::to_string(i)), "v" + std::to_string(i));
}

// With the stop already requested, the read gives nothing and the write is not made: the last
// read, without a token, still finds "v" and not "w".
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
