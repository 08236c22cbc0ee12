// Choosing the monitor and its logical rectangle, over a package of our own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "captura/monitor.hpp"
#include "captura/textos.hpp"

using namespace nucleo;

namespace {

TEST(RectanguloLogico, DivideEntreLaEscalaTruncandoYSaturando) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Caso {
    InfoMonitor monitor;
    Rectangulo esperado;
  };
  const Caso casos[] = {
      {{1, true, 0, 0, 3840, 2160, 2.0}, {0, 0, 1920, 1080}},
      {{1, true, 1920, 0, 1920, 1080, 1.0}, {1920, 0, 1920, 1080}},
      {{1, true, -1921, 3, 1921, 1081, 2.0}, {-960, 1, 960, 540}},  // towards zero
      {{1, true, 100, 100, 1366, 768, 1.5}, {66, 66, 910, 512}},
      {{1, true, 5, 5, 10, 10, nan}, {0, 0, 0, 0}},                  // not a number
      {{1, true, std::numeric_limits<std::int32_t>::min(), 0, 4000000000u, 1, 0.5},
       {std::numeric_limits<std::int32_t>::min(), 0, std::numeric_limits<std::uint32_t>::max(), 2}},
      {{1, true, 10, 10, 100, 100, -1.0}, {-10, -10, 0, 0}},         // negative sizes give 0
  };
  for (const auto& c : casos) {
    EXPECT_EQ(rectangulo_logico(c.monitor), c.esperado) << c.monitor.ancho << " / " << c.monitor.escala;
  }
}

TEST(SesionWayland, LaDiceCualquieraDeLasDosVariables) {
  struct Caso {
    const char* tipo;
    const char* pantalla;
    bool wayland;
  };
  const Caso casos[] = {
      {nullptr, nullptr, false}, {"x11", nullptr, false}, {"wayland", nullptr, true},
      {"x11", "wayland-0", true}, {nullptr, "", false},   {"tty", "", false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(es_sesion_wayland(c.tipo, c.pantalla), c.wayland)
        << (c.tipo ? c.tipo : "-") << " " << (c.pantalla ? c.pantalla : "-");
  }
}

class PaqueteFijo final : public PaqueteCaptura {
 public:
  explicit PaqueteFijo(Resultado<std::vector<InfoMonitor>> lista) : lista_(std::move(lista)) {}
  Resultado<std::vector<InfoMonitor>> monitores() override { return lista_; }
  Resultado<Imagen> capturar(std::uint32_t id) override {
    Imagen img;
    img.ancho = id;  // tells the test which monitor was asked for
    img.alto = 1;
    img.pixeles.resize(bytes_de_imagen(id, 1));
    return img;
  }

 private:
  Resultado<std::vector<InfoMonitor>> lista_;
};

TEST(ElegirPantalla, ElPrimarioSiLoHaySiNoElPrimero) {
  struct Caso {
    std::vector<InfoMonitor> lista;
    std::uint32_t id;
  };
  const Caso casos[] = {
      {{{7, false, 0, 0, 10, 10, 1}, {8, true, 10, 0, 10, 10, 1}, {9, true, 20, 0, 10, 10, 1}}, 8},
      {{{7, false, 0, 0, 10, 10, 1}, {8, false, 10, 0, 10, 10, 1}}, 7},
      {{{5, false, 0, 0, 10, 10, 1}}, 5},
  };
  for (const auto& c : casos) {
    auto elegido = elegir_pantalla(std::make_unique<PaqueteFijo>(c.lista));
    ASSERT_TRUE(elegido);
    auto img = (*elegido)->capturar_pantalla(std::chrono::milliseconds(0));
    ASSERT_TRUE(img && *img);
    EXPECT_EQ((*img)->ancho, c.id);
    EXPECT_FALSE((*elegido)->sin_aviso_de_cambios());
  }
}

TEST(ElegirPantalla, ErroresDelPaqueteYNingunMonitor) {
  auto vacio = elegir_pantalla(std::make_unique<PaqueteFijo>(std::vector<InfoMonitor>{}));
  ASSERT_FALSE(vacio);
  EXPECT_EQ(mostrar_error_nucleo(vacio.error()), "no se pudo capturar la pantalla: este equipo no tiene pantallas");

  auto roto = elegir_pantalla(std::make_unique<PaqueteFijo>(Fallo(ErrorNucleo::captura("sin servidor"))));
  ASSERT_FALSE(roto);
  EXPECT_EQ(roto.error(), ErrorNucleo::captura("sin servidor"));
}

}  // namespace
