#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "apoyo/ojo_x.hpp"
#include "apoyo/programa.hpp"
#include "apoyo/xvfb.hpp"
#include "portapapeles/x11.hpp"

using namespace nucleo;
using namespace std::chrono_literals;

namespace {

constexpr TiemposPortapapeles RAPIDO{30ms, 300ms};

// A text that differs at every position, so a lost or repeated step shows.
std::string texto_de(std::size_t n, char semilla = 'a') {
  std::string t(n, ' ');
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<char>('!' + (i * 7 + static_cast<std::size_t>(semilla)) % 90);
  return t;
}

class PortapapelesX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = prueba::Xvfb::iniciar("640x480x24");
    ASSERT_NE(xvfb_, nullptr) << "Xvfb no arrancó";
    ojo_ = std::make_unique<prueba::OjoX>(xvfb_->nombre());
    ASSERT_TRUE(ojo_->conectado());
    auto c = ojo_->conexion();
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    ASSERT_NE(r, nullptr);
    clipboard_ = r->atom;
    std::free(r);
  }

  xcb_window_t dueno() {
    auto c = ojo_->conexion();
    auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard_), nullptr);
    xcb_window_t d = r ? r->owner : XCB_NONE;
    std::free(r);
    return d;
  }

  // xclip serving `texto` in the foreground, returned once it holds the
  // clipboard.
  std::unique_ptr<prueba::ProgramaEnMarcha> copiar_fuera(const std::string& texto,
                                                          const std::string& tipo = "UTF8_STRING") {
    xcb_window_t antes = dueno();
    auto p = prueba::ProgramaEnMarcha::iniciar({"xclip", "-quiet", "-selection", "clipboard", "-t", tipo, "-i"},
                                               xvfb_->nombre(), texto);
    EXPECT_NE(p, nullptr);
    for (int i = 0; i < 1000; ++i) {
      xcb_window_t d = dueno();
      if (d != XCB_NONE && d != antes) return p;
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "xclip no tomó el portapapeles";
    return p;
  }

  prueba::Salida pegar_fuera(const std::string& tipo = "UTF8_STRING") {
    return prueba::ejecutar({"xclip", "-selection", "clipboard", "-t", tipo, "-o"}, xvfb_->nombre());
  }

  std::unique_ptr<prueba::Xvfb> xvfb_;
  std::unique_ptr<prueba::OjoX> ojo_;
  xcb_atom_t clipboard_ = XCB_NONE;
};

TEST_F(PortapapelesX11Test, LoEscritoLoLeeOtroPrograma) {
  auto fabrica = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO);
  auto acceso = fabrica();
  ASSERT_NE(acceso, nullptr);
  EXPECT_EQ(acceso->contador(), std::nullopt);
  // 300 KiB and 1 MiB do not fit one property of ours: they go in steps.
  for (std::size_t n : {std::size_t{1}, std::size_t{4000}, std::size_t{300 * 1024}, LIMITE_TEXTO}) {
    std::string texto = texto_de(n, static_cast<char>(n));
    ASSERT_TRUE(acceso->escribir_texto(texto)) << n;
    auto s = pegar_fuera();
    EXPECT_EQ(s.estado, 0) << n;
    EXPECT_EQ(s.texto.size(), n);
    EXPECT_TRUE(s.texto == texto) << n;
  }
  ASSERT_TRUE(acceso->escribir_texto("¿Qué tal, ñandú?"));
  EXPECT_EQ(pegar_fuera().texto, "¿Qué tal, ñandú?");
  auto objetivos = pegar_fuera("TARGETS");
  EXPECT_NE(objetivos.texto.find("UTF8_STRING"), std::string::npos) << objetivos.texto;
  EXPECT_NE(objetivos.texto.find("TARGETS"), std::string::npos) << objetivos.texto;
  EXPECT_NE(pegar_fuera("image/png").estado, 0);
}

TEST_F(PortapapelesX11Test, LeeLoQueCopioOtroPrograma) {
  auto acceso = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO)();
  ASSERT_NE(acceso, nullptr);
  struct Caso {
    std::size_t largo;
    std::size_t leido;  // longer texts come back cut one byte past the limit
  };
  const Caso casos[] = {{5, 5},
                        {300 * 1024, 300 * 1024},
                        {LIMITE_TEXTO, LIMITE_TEXTO},
                        {LIMITE_TEXTO + 1, LIMITE_TEXTO + 1},
                        {3 * LIMITE_TEXTO, LIMITE_TEXTO + 1}};
  for (const auto& c : casos) {
    std::string texto = texto_de(c.largo, static_cast<char>(c.largo));
    auto xclip = copiar_fuera(texto);
    auto leido = acceso->leer_texto();
    ASSERT_TRUE(leido) << c.largo << " " << static_cast<int>(leido.error());
    EXPECT_EQ(leido->size(), c.leido);
    EXPECT_TRUE(texto.compare(0, c.leido, *leido) == 0) << c.largo;
  }
  auto xclip = copiar_fuera("¿Qué tal, ñandú?");
  EXPECT_EQ(acceso->leer_texto(), "¿Qué tal, ñandú?");
}

TEST_F(PortapapelesX11Test, VacioSinTextoYTextoQueNoEsUtf8) {
  auto acceso = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO)();
  ASSERT_NE(acceso, nullptr);
  EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::Vacio));
  {
    auto imagen = copiar_fuera("\x89PNG", "image/png");
    EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::SinTexto));
  }
  auto roto = copiar_fuera("ab\xff\xfe");
  EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::Conversion));
}

// A holder that never answers makes the clipboard busy for one answer
// time, not forever; the reader then works again.
TEST_F(PortapapelesX11Test, DuenoQueNoContestaEsOcupado) {
  auto acceso = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO)();
  ASSERT_NE(acceso, nullptr);
  {
    prueba::OjoX mudo(xvfb_->nombre());
    xcb_window_t v = xcb_generate_id(mudo.conexion());
    xcb_create_window(mudo.conexion(), 0, v, mudo.raiz(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(mudo.conexion(), v, clipboard_, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(mudo.conexion(), xcb_get_input_focus(mudo.conexion()), nullptr));
    ASSERT_EQ(dueno(), v);

    auto antes = std::chrono::steady_clock::now();
    EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::Ocupado));
    auto tardo = std::chrono::steady_clock::now() - antes;
    EXPECT_GE(tardo, RAPIDO.respuesta);
    EXPECT_LT(tardo, 10 * RAPIDO.respuesta);
    EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::Ocupado));
  }
  for (int i = 0; i < 200 && dueno() != XCB_NONE; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::Vacio));
  auto xclip = copiar_fuera("despues");
  EXPECT_EQ(acceso->leer_texto(), "despues");
}

TEST_F(PortapapelesX11Test, SigueLosCambiosDeDueno) {
  auto fabrica = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO);
  auto acceso = fabrica();
  ASSERT_NE(acceso, nullptr);
  auto uno = copiar_fuera("uno");
  EXPECT_EQ(acceso->leer_texto(), "uno");
  EXPECT_EQ(acceso->leer_texto(), "uno");
  auto dos = copiar_fuera("dos");
  EXPECT_EQ(acceso->leer_texto(), "dos");
  ASSERT_TRUE(acceso->escribir_texto("tres"));
  EXPECT_EQ(acceso->leer_texto(), "tres");
  EXPECT_EQ(pegar_fuera().texto, "tres");
  auto cuatro = copiar_fuera("cuatro");
  EXPECT_EQ(acceso->leer_texto(), "cuatro");
  // Taken back after losing it.
  ASSERT_TRUE(acceso->escribir_texto("cinco"));
  EXPECT_EQ(pegar_fuera().texto, "cinco");
  EXPECT_EQ(acceso->leer_texto(), "cinco");
}

// A second factory in the same process (a host and a viewer side by side)
// reads the first one's text through the server, in steps.
TEST_F(PortapapelesX11Test, DosFabricasSeHablanPorElServidor) {
  auto a = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO)();
  auto b = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO)();
  ASSERT_TRUE(a && b);
  std::string grande = texto_de(700 * 1024, 'z');
  ASSERT_TRUE(a->escribir_texto(grande));
  auto leido = b->leer_texto();
  ASSERT_TRUE(leido);
  EXPECT_TRUE(*leido == grande);
  ASSERT_TRUE(b->escribir_texto("corto"));
  EXPECT_EQ(a->leer_texto(), "corto");
}

TEST_F(PortapapelesX11Test, ElTextoSobreviveAlAccesoMientrasVivaLaFabrica) {
  auto fabrica = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO);
  {
    auto sesion = fabrica();
    ASSERT_NE(sesion, nullptr);
    ASSERT_TRUE(sesion->escribir_texto("queda"));
  }
  EXPECT_EQ(pegar_fuera().texto, "queda");
  auto otra = fabrica();
  EXPECT_EQ(otra->leer_texto(), "queda");
  otra.reset();
  fabrica = nullptr;
  for (int i = 0; i < 200 && dueno() != XCB_NONE; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(dueno(), static_cast<xcb_window_t>(XCB_NONE));
}

TEST_F(PortapapelesX11Test, SinServidorNoSeCuelga) {
  auto fabrica = fabrica_portapapeles_x11(xvfb_->nombre(), RAPIDO);
  auto acceso = fabrica();
  ASSERT_NE(acceso, nullptr);
  ASSERT_TRUE(acceso->escribir_texto("algo"));
  ojo_.reset();
  xvfb_.reset();
  EXPECT_EQ(acceso->leer_texto(), tl::unexpected(FalloPortapapeles::Conversion));
  EXPECT_FALSE(acceso->escribir_texto("otro"));
  EXPECT_EQ(fabrica(), nullptr);
  EXPECT_EQ(fabrica_portapapeles_x11(":9999", RAPIDO)(), nullptr);
}

}  // namespace
