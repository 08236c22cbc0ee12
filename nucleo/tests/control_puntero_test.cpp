#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "control/textos.hpp"
#include "control/traduccion.hpp"

using namespace nucleo;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(PuntoEnPantalla, TablaDePosiciones) {
  struct Caso {
    Rectangulo r;
    float x, y;
    std::int16_t px, py;
  };
  const Rectangulo hd{0, 0, 1920, 1080};
  const Caso casos[] = {
      {hd, 0.5f, 1.0f, 960, 1079},
      {hd, 0.0f, 0.0f, 0, 0},
      {hd, 1.0f, 1.0f, 1919, 1079},       // the last column and row, never one past
      {hd, 0.99999f, 0.5f, 1919, 540},    // truncated, not rounded
      {hd, NaN, NaN, 0, 0},               // NaN lands on the first pixel
      {hd, -INF, INF, 0, 1079},
      {hd, -3.0f, 7.0f, 0, 1079},
      {{1920, 0, 1280, 1024}, 0.5f, 0.25f, 2560, 256},
      {{-1280, -200, 1280, 1024}, 0.0f, 1.0f, -1280, 823},
      {{0, 0, 0, 0}, 0.5f, 0.5f, 0, 0},   // a monitor with no pixels keeps its origin
      {{32767 - 99, 0, 100, 10}, 1.0f, 0.0f, 32767, 0},
  };
  for (const auto& c : casos) {
    auto p = punto_en_pantalla(c.r, c.x, c.y);
    ASSERT_TRUE(p) << c.x << "," << c.y;
    EXPECT_EQ(*p, (PuntoX{c.px, c.py})) << c.x << "," << c.y << " en " << c.r.x << "," << c.r.y;
  }
}

TEST(PuntoEnPantalla, FueraDeLasCoordenadasDe16Bits) {
  struct Caso {
    Rectangulo r;
    float x, y;
  };
  const std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
  const std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
  const Caso casos[] = {
      {{32000, 0, 1920, 1080}, 1.0f, 0.0f},
      {{0, 32000, 1920, 1080}, 0.0f, 1.0f},
      {{-32769, 0, 100, 100}, 0.0f, 0.0f},
      {{MAX, MAX, 4294967295u, 4294967295u}, 1.0f, 1.0f},  // no overflow on the way
      {{MIN, 0, 100, 100}, NaN, 0.0f},
      {{0, 0, 4294967295u, 10}, 1.0f, 0.0f},
  };
  for (const auto& c : casos) {
    auto p = punto_en_pantalla(c.r, c.x, c.y);
    ASSERT_FALSE(p) << c.r.x << "," << c.r.y;
    EXPECT_EQ(p.error(), ErrorNucleo::control(texto_control::FUERA_DE_PANTALLA));
  }
  // The left part of that first monitor is still reachable.
  EXPECT_TRUE(punto_en_pantalla({32000, 0, 1920, 1080}, 0.0f, 0.0f));
}

TEST(Traduccion, BotonesYRueda) {
  EXPECT_EQ(boton_x(BotonRaton::Izquierdo), 1);
  EXPECT_EQ(boton_x(BotonRaton::Medio), 2);
  EXPECT_EQ(boton_x(BotonRaton::Derecho), 3);
  EXPECT_EQ(boton_x(static_cast<BotonRaton>(3)), 0);

  struct Caso {
    std::int16_t dx, dy;
    ClicsRueda vertical, horizontal;
  };
  const Caso casos[] = {
      {2, -3, {4, 3}, {7, 2}},
      {-1, 1, {5, 1}, {6, 1}},
      {0, 0, {4, 0}, {6, 0}},
      {30, -30, {4, 30}, {7, 30}},
      // Far beyond any wheel: clamped, not 65,535 clicks of X requests.
      {-32768, 32767, {5, 30}, {6, 30}},
      {31, 0, {4, 0}, {7, 30}},
  };
  for (const auto& c : casos) {
    auto clics = clics_rueda(c.dx, c.dy);
    EXPECT_EQ(clics[0], c.vertical) << c.dx << "," << c.dy;
    EXPECT_EQ(clics[1], c.horizontal) << c.dx << "," << c.dy;
  }
}

}  // namespace
