#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/estado.hpp"
#include "estado/ajustes.hpp"
#include "estado/equipo.hpp"

namespace {

using namespace std::chrono_literals;

TEST(EstadoHilos, DosGuardadosSeguidosDejanLoUltimo) {
  prueba::CarpetaTemporal tmp;
  const auto ruta = tmp / "ajustes.json";
  auto estado = prueba::estado_en(ruta);
  constexpr int kVueltas = 60;
  std::thread servidor([&] {
    for (int i = 0; i <= kVueltas; ++i) {
      estado->servidor.poner("servidor-" + std::to_string(i));
      app::guardar_ajustes(*estado);
    }
  });
  std::thread cuenta([&] {
    for (int i = 0; i <= kVueltas; ++i) {
      estado->cuenta.poner(app::Cuenta{"c" + std::to_string(i) + "@example.org", i % 2 == 0});
      app::guardar_ajustes(*estado);
    }
  });
  servidor.join();
  cuenta.join();
  auto leidos = app::leer_ajustes(prueba::leer_archivo(ruta));
  ASSERT_TRUE(leidos);
  EXPECT_EQ(leidos->servidor, "servidor-" + std::to_string(kVueltas));
  EXPECT_EQ(leidos->cuenta, (app::Cuenta{"c" + std::to_string(kVueltas) + "@example.org", true}));
}

TEST(EstadoHilos, EquipoConLaRanuraTomada) {
  prueba::CarpetaTemporal tmp;
  auto estado = prueba::estado_en(tmp / "ajustes.json");
  std::unique_lock ranura(estado->servicio_anfitrion.cerrojo);

  // A command that holds the slot builds its reply without taking it again.
  EXPECT_TRUE(app::estado_equipo(*estado, true).compartiendo);

  // Anyone else waits for the stop or start to finish.
  std::atomic<bool> listo{false};
  auto otro = std::async(std::launch::async, [&] {
    auto e = app::estado_equipo(*estado);
    listo = true;
    return e;
  });
  EXPECT_EQ(otro.wait_for(50ms), std::future_status::timeout);
  EXPECT_FALSE(listo);
  estado->servicio_anfitrion.valor.emplace(prueba::servicio_sin_hilos());
  ranura.unlock();
  EXPECT_TRUE(otro.get().compartiendo);
  std::lock_guard fin(estado->servicio_anfitrion.cerrojo);
  estado->servicio_anfitrion.valor.reset();
}

}  // namespace
