#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "apoyo/ojo_x.hpp"
#include "apoyo/programa.hpp"
#include "apoyo/xvfb.hpp"
#include "control/inyector_x11.hpp"
#include "control/teclas.hpp"
#include "control/textos.hpp"

using namespace nucleo;
using prueba::EventoX;

namespace {

constexpr Rectangulo HD{0, 0, 1920, 1080};

class InyectorX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = prueba::Xvfb::iniciar().release();
    if (xvfb_) ojo_ = new prueba::OjoX(xvfb_->nombre());
  }
  static void TearDownTestSuite() {
    delete ojo_;
    delete xvfb_;
  }
  void SetUp() override {
    ASSERT_NE(xvfb_, nullptr) << "Xvfb no arrancó";
    ASSERT_TRUE(ojo_->conectado());
  }

  std::unique_ptr<InyectorX11> abrir(const Rectangulo& r = HD) {
    auto i = InyectorX11::abrir(r, xvfb_->nombre());
    EXPECT_TRUE(i) << (i ? "" : i.error().texto);
    return i ? std::move(*i) : nullptr;
  }

  // The pointer as an outside client sees it.
  std::pair<int, int> posicion_xdotool() {
    auto s = prueba::ejecutar({"xdotool", "getmouselocation", "--shell"}, xvfb_->nombre());
    int x = -1, y = -1;
    std::sscanf(s.texto.c_str(), "X=%d\nY=%d", &x, &y);
    return {x, y};
  }

  static inline prueba::Xvfb* xvfb_ = nullptr;
  static inline prueba::OjoX* ojo_ = nullptr;
};

TEST_F(InyectorX11Test, MueveElPunteroDentroDelRectangulo) {
  struct Caso {
    Rectangulo r;
    float x, y;
    int px, py;
  };
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  const Caso casos[] = {
      {HD, 0.5f, 1.0f, 960, 1079},
      {HD, 1.0f, 1.0f, 1919, 1079},
      {HD, 0.25f, 0.75f, 480, 810},
      {HD, NaN, NaN, 0, 0},
      {{100, 50, 800, 600}, 0.5f, 0.5f, 500, 350},
      {{100, 50, 800, 600}, -1.0f, std::numeric_limits<float>::infinity(), 100, 649},
  };
  for (const auto& c : casos) {
    auto inyector = abrir(c.r);
    ASSERT_TRUE(inyector);
    ASSERT_TRUE(inyector->inyectar_entrada(msg::Raton{c.x, c.y}));
    EXPECT_EQ(posicion_xdotool(), std::make_pair(c.px, c.py)) << c.x << "," << c.y;
  }
}

TEST_F(InyectorX11Test, PosicionFueraDe16BitsFallaSinMoverYSigue) {
  auto inyector = abrir({32000, 0, 1920, 1080});
  ASSERT_TRUE(inyector);
  auto normal = abrir();
  ASSERT_TRUE(normal->inyectar_entrada(msg::Raton{0.5f, 0.5f}));

  auto r = inyector->inyectar_entrada(msg::Raton{1.0f, 0.0f});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorNucleo::control(texto_control::FUERA_DE_PANTALLA));
  EXPECT_EQ(ojo_->puntero().x, 960);
  EXPECT_EQ(ojo_->puntero().y, 540);

  // The same injector goes on working for positions that fit.
  ASSERT_TRUE(inyector->inyectar_entrada(msg::Raton{0.0f, 0.0f}));
  EXPECT_EQ(ojo_->puntero().x, 1919);  // 32000 is past this screen: X keeps the pointer on it
}

TEST_F(InyectorX11Test, BotonesSeAprietanYSeSueltan) {
  struct Caso {
    BotonRaton boton;
    std::uint16_t mascara;
  };
  const Caso casos[] = {{BotonRaton::Izquierdo, XCB_KEY_BUT_MASK_BUTTON_1},
                        {BotonRaton::Medio, XCB_KEY_BUT_MASK_BUTTON_2},
                        {BotonRaton::Derecho, XCB_KEY_BUT_MASK_BUTTON_3}};
  const std::uint16_t BOTONES = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3 |
                                XCB_KEY_BUT_MASK_BUTTON_4 | XCB_KEY_BUT_MASK_BUTTON_5;
  auto inyector = abrir();
  for (const auto& c : casos) {
    ASSERT_TRUE(inyector->inyectar_entrada(msg::Boton{c.boton, true}));
    EXPECT_EQ(ojo_->puntero().mascara & BOTONES, c.mascara);
    EXPECT_EQ(inyector->botones_presionados(), std::set<BotonRaton>{c.boton});
    ASSERT_TRUE(inyector->inyectar_entrada(msg::Boton{c.boton, false}));
    EXPECT_EQ(ojo_->puntero().mascara & BOTONES, 0);
    EXPECT_TRUE(inyector->botones_presionados().empty());
  }
  auto r = inyector->inyectar_entrada(msg::Boton{static_cast<BotonRaton>(7), true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tipo, TipoError::Control);
}

TEST_F(InyectorX11Test, RuedaVerticalPrimeroYNuncaQuedaApretada) {
  prueba::OjoX ojo(xvfb_->nombre());
  ojo.vigilar_eventos();
  auto inyector = abrir();
  ASSERT_TRUE(inyector->inyectar_entrada(msg::Raton{0.5f, 0.5f}));
  ASSERT_TRUE(inyector->inyectar_entrada(msg::Rueda{2, -3}));
  ASSERT_TRUE(inyector->inyectar_entrada(msg::Rueda{-1, 1}));
  ASSERT_TRUE(inyector->inyectar_entrada(msg::Rueda{0, 0}));

  auto clic = [](std::uint8_t b) {
    return std::vector<EventoX>{{XCB_BUTTON_PRESS, b}, {XCB_BUTTON_RELEASE, b}};
  };
  std::vector<EventoX> esperados;
  for (auto [boton, veces] : {std::pair{4, 3}, {7, 2}, {5, 1}, {6, 1}}) {
    for (int i = 0; i < veces; ++i) {
      auto c = clic(static_cast<std::uint8_t>(boton));
      esperados.insert(esperados.end(), c.begin(), c.end());
    }
  }
  EXPECT_EQ(ojo.eventos(), esperados);
  EXPECT_TRUE(inyector->botones_presionados().empty());
}

TEST_F(InyectorX11Test, TeclasPorSuNombre) {
  struct Caso {
    std::string_view nombre;
    bool cambiar;  // the viewer's system swaps Meta and Control
    std::uint8_t codigo;
  };
  const Caso casos[] = {
      {"KeyA", false, 38},        {"ShiftLeft", false, 50},    {"Enter", false, 36},
      {"NumpadEnter", false, 104}, {"ContextMenu", false, 135}, {"MetaLeft", false, 133},
      {"ControlLeft", false, 37}, {"MetaLeft", true, 37},      {"ControlLeft", true, 133},
      {"MetaRight", true, 105},   {"ControlRight", true, 134}, {"AltLeft", true, 64},
  };
  auto inyector = abrir();
  for (const auto& c : casos) {
    std::string nombre(c.cambiar ? cambiar_meta_control(c.nombre) : c.nombre);
    ASSERT_TRUE(inyector->inyectar_entrada(msg::Tecla{nombre, true}));
    EXPECT_EQ(ojo_->teclas_abajo(), std::vector<std::uint8_t>{c.codigo}) << c.nombre;
    EXPECT_EQ(inyector->teclas_presionadas(), std::set<std::uint16_t>{c.codigo});
    ASSERT_TRUE(inyector->inyectar_entrada(msg::Tecla{nombre, false}));
    EXPECT_TRUE(ojo_->teclas_abajo().empty()) << c.nombre;
    EXPECT_TRUE(inyector->teclas_presionadas().empty());
  }
}

TEST_F(InyectorX11Test, NombresDesconocidosYOtrosMensajesNoHacenNada) {
  prueba::OjoX ojo(xvfb_->nombre());
  ojo.vigilar_eventos();
  auto inyector = abrir();
  for (Mensaje m : {Mensaje{msg::Tecla{"Fn", true}}, Mensaje{msg::Tecla{"keya", true}}, Mensaje{msg::Listo{}},
                    Mensaje{msg::Portapapeles{"x"}}}) {
    EXPECT_TRUE(inyector->inyectar_entrada(m));
  }
  EXPECT_TRUE(ojo.eventos().empty());
  EXPECT_TRUE(ojo_->teclas_abajo().empty());
  EXPECT_TRUE(inyector->teclas_presionadas().empty());
}

// A viewer that goes away holding Shift and the left button: both come up
// once, and a key already released is not released again.
TEST_F(InyectorX11Test, SoltarTodoSueltaCadaCosaUnaVez) {
  prueba::OjoX ojo(xvfb_->nombre());
  ojo.vigilar_eventos();
  auto inyector = abrir();
  ASSERT_TRUE(inyector->inyectar_entrada(msg::Raton{0.5f, 0.5f}));
  ASSERT_TRUE(inyector->inyectar_entrada(msg::Tecla{"KeyA", true}));
  ASSERT_TRUE(inyector->inyectar_entrada(msg::Tecla{"KeyA", false}));
  ASSERT_TRUE(inyector->inyectar_entrada(msg::Tecla{"ShiftLeft", true}));
  ASSERT_TRUE(inyector->inyectar_entrada(msg::Boton{BotonRaton::Izquierdo, true}));
  std::size_t antes = ojo.eventos().size();
  EXPECT_EQ(ojo_->teclas_abajo(), std::vector<std::uint8_t>{50});

  inyector->soltar_todo();
  inyector->soltar_todo();
  auto todos = ojo.eventos();
  std::vector<EventoX> despues(todos.begin() + static_cast<std::ptrdiff_t>(antes), todos.end());
  EXPECT_EQ(despues, (std::vector<EventoX>{{XCB_KEY_RELEASE, 50}, {XCB_BUTTON_RELEASE, 1}}));
  EXPECT_TRUE(ojo_->teclas_abajo().empty());
  EXPECT_EQ(ojo_->puntero().mascara & (XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_SHIFT), 0);
  EXPECT_TRUE(inyector->teclas_presionadas().empty());
  EXPECT_TRUE(inyector->botones_presionados().empty());
}

TEST_F(InyectorX11Test, FabricaSinPantallaOSinXtest) {
  auto sin_pantalla = fabrica_inyector_x11(":9999")(HD);
  ASSERT_FALSE(sin_pantalla);
  EXPECT_EQ(sin_pantalla.error(), ErrorNucleo::control("no se pudo abrir la pantalla X :9999"));

  auto sin_xtest = prueba::Xvfb::iniciar("640x480x24", {"-extension", "XTEST"});
  ASSERT_NE(sin_xtest, nullptr);
  auto r = fabrica_inyector_x11(sin_xtest->nombre())(HD);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorNucleo::control(texto_control::SIN_XTEST));
}

TEST_F(InyectorX11Test, PantallaPerdidaDaControlYSoltarNoFalla) {
  auto otra = prueba::Xvfb::iniciar("640x480x24");
  ASSERT_NE(otra, nullptr);
  auto i = fabrica_inyector_x11(otra->nombre())(HD);
  ASSERT_TRUE(i);
  auto& inyector = **i;
  ASSERT_TRUE(inyector.inyectar_entrada(msg::Tecla{"ShiftLeft", true}));
  otra.reset();
  auto r = inyector.inyectar_entrada(msg::Boton{BotonRaton::Izquierdo, true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorNucleo::control(texto_control::CONEXION_X_PERDIDA));
  inyector.soltar_todo();
  EXPECT_TRUE(static_cast<InyectorX11&>(inyector).teclas_presionadas().empty());
}

}  // namespace
