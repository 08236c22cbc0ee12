// The keyring client on a bus where the keyring comes up late.
#include <gtest/gtest.h>

#include "apoyo/llavero_prueba.hpp"
#include "cuenta/llavero.hpp"

namespace {

using namespace std::chrono_literals;

// No keyring on the bus at first: reads give none, stores one of the two
// sentences, deletes nothing; a daemon that comes up later is found on the
// first use a minute after the failed try, not before.
TEST(LlaveroAusente, SeBuscaDeNuevoCadaMinuto) {
  auto bus = prueba::BusDeSesion::iniciar();
  ASSERT_TRUE(bus);
  auto ahora = std::chrono::steady_clock::time_point{} + 1000s;
  app::TiemposLlavero t;
  t.reloj = [&] { return ahora; };
  app::LlaveroSistema llavero(t);

  auto guardado = llavero.guardar("k", "v");
  ASSERT_FALSE(guardado);
  EXPECT_TRUE(guardado.error() == "No se pudo abrir el llavero del sistema." ||
              guardado.error().starts_with("No se pudo guardar en el llavero del sistema ("))
      << guardado.error();
  EXPECT_FALSE(llavero.leer("k"));
  llavero.borrar("k");
  EXPECT_FALSE(llavero.entrada_llavero("k"));

  auto demonio = prueba::DemonioLlavero::iniciar(bus->direccion());
  ASSERT_TRUE(demonio);
  ahora += 59s;
  EXPECT_FALSE(llavero.guardar("k", "v"));
  EXPECT_FALSE(demonio->buscar("k"));
  ahora += 1s;
  ASSERT_TRUE(llavero.guardar("k", "v"));
  EXPECT_EQ(demonio->buscar("k"), "v");
  EXPECT_EQ(llavero.leer("k")->texto(), "v");
}

}  // namespace
