// Capture from a real X server: Xvfb with a wide screen split into two
// RandR monitors, painted by the test and read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <xcb/randr.h>

#include "apoyo/pintor_x.hpp"
#include "apoyo/xvfb.hpp"
#include "captura/en_marcha.hpp"
#include "captura/monitor.hpp"
#include "captura/textos.hpp"

using namespace nucleo;
using prueba::PintorX;
using prueba::Xvfb;

namespace {

constexpr std::uint16_t W = 1920, H = 1080;

// Expected RGBA of a window of `patron` (ancho_patron wide) at (x, y).
Pixeles recorte(const Pixeles& patron, std::uint32_t ancho_patron,
                                  std::uint32_t x, std::uint32_t y, std::uint32_t ancho, std::uint32_t alto) {
  Pixeles r;
  for (std::uint32_t f = y; f < y + alto; ++f) {
    auto inicio = patron.begin() + (std::size_t{f} * ancho_patron + x) * 4;
    r.insert(r.end(), inicio, inicio + std::size_t{ancho} * 4);
  }
  return r;
}

// Index of the first byte of `img` that differs from the RGBA `rgba`, read
// in the image's own order; the fourth byte is padding and not compared.
long primera_diferencia(const Imagen& img, const Pixeles& rgba) {
  if (img.pixeles.size() != rgba.size()) return 0;
  const int r = img.orden == ORDEN_RGBA ? 0 : 2, b = 2 - r;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const std::uint8_t* p = &img.pixeles[i];
    if (p[r] != rgba[i]) return static_cast<long>(i);
    if (p[1] != rgba[i + 1]) return static_cast<long>(i + 1);
    if (p[b] != rgba[i + 2]) return static_cast<long>(i + 2);
  }
  return -1;
}

class CapturaX11 : public ::testing::Test {
 protected:
  void arrancar(const std::vector<std::string>& extras = {}) {
    xvfb_ = Xvfb::iniciar("3840x1080x24", extras);
    ASSERT_TRUE(xvfb_) << "Xvfb no arrancó";
    // elegir_pantalla reads the environment, as it does in the program.
    setenv("DISPLAY", xvfb_->nombre().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    pintor_ = std::make_unique<PintorX>(xvfb_->nombre());
    ASSERT_TRUE(pintor_->conectado());
    izquierda_ = prueba::patron_rgba(W, H, 1);
    derecha_ = prueba::patron_rgba(W, H, 2);
    pintor_->pintar(0, 0, W, H, izquierda_);
    pintor_->pintar(W, 0, W, H, derecha_);
    pintor_->rellenar(W + 10, 20, 1, 1, 0xff, 0, 0);
    std::uint8_t* rojo = &derecha_[(20 * W + 10) * 4];
    rojo[0] = 0xff, rojo[1] = 0, rojo[2] = 0;
  }

  // Two monitors side by side, the second primary.
  void dos_monitores(bool segundo_primario = true) {
    ASSERT_TRUE(pintor_->poner_monitor("IZQ", false, 0, 0, W, H, true));
    ASSERT_TRUE(pintor_->poner_monitor("DER", segundo_primario, W, 0, W, H, false));
  }

  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<PintorX> pintor_;
  Pixeles izquierda_, derecha_;
};

TEST_F(CapturaX11, CapturaElMonitorPrimarioConSuDesplazamiento) {
  arrancar();
  dos_monitores();
  auto captura = iniciar_captura([] { return elegir_pantalla(); });
  ASSERT_TRUE(captura) << depurar_error_nucleo(captura.error());
  EXPECT_EQ(captura->rectangulo(), (Rectangulo{W, 0, W, H}));
  EXPECT_FALSE(captura->por_cambios());

  auto primera = esperar_primera_imagen(std::move(*captura));
  ASSERT_TRUE(primera) << depurar_error_nucleo(primera.error());
  const Imagen& img = primera->imagen;
  ASSERT_EQ(img.ancho, W);
  ASSERT_EQ(img.alto, H);
  // Xvfb sends least significant byte first: the server's own buffer, B, G, R.
  EXPECT_EQ(img.orden, ORDEN_BGRA);
  EXPECT_TRUE(img.pixeles.prestado());
  EXPECT_EQ(primera_diferencia(img, derecha_), -1);
  const std::uint8_t* rojo = &img.pixeles[(20 * W + 10) * 4];
  EXPECT_EQ(rojo[2], 0xff);
  EXPECT_EQ(rojo[1], 0x00);
  EXPECT_EQ(rojo[0], 0x00);

  // The next request sees what was painted since.
  auto nuevo = prueba::patron_rgba(W, H, 9);
  pintor_->pintar(W, 0, W, H, nuevo);
  pedir_imagen(primera->captura, std::chrono::milliseconds(100));
  auto segunda = recibir_imagen(primera->captura);
  ASSERT_TRUE(segunda && *segunda);
  EXPECT_EQ(primera_diferencia(**segunda, nuevo), -1);
  cerrar_captura(primera->captura);
}

TEST_F(CapturaX11, SinPrimarioTomaElPrimeroDeLaLista) {
  arrancar();
  dos_monitores(false);
  auto lista = pintor_->monitores();
  ASSERT_EQ(lista.size(), 2u);
  auto capturador = elegir_pantalla();
  ASSERT_TRUE(capturador);
  bool primero_izq = lista[0] == pintor_->atomo("IZQ");
  EXPECT_EQ((*capturador)->geometria_pantalla(),
            (primero_izq ? Rectangulo{0, 0, W, H} : Rectangulo{W, 0, W, H}));
  auto img = (*capturador)->capturar_pantalla(std::chrono::milliseconds(0));
  ASSERT_TRUE(img && *img);
  EXPECT_EQ(primera_diferencia(**img, primero_izq ? izquierda_ : derecha_), -1);
}

TEST_F(CapturaX11, SinMemoriaCompartidaLeeConGetImage) {
  arrancar({"-extension", "MIT-SHM"});
  dos_monitores();
  auto capturador = elegir_pantalla();
  ASSERT_TRUE(capturador);
  auto img = (*capturador)->capturar_pantalla(std::chrono::milliseconds(0));
  ASSERT_TRUE(img && *img) << depurar_error_nucleo(img.error());
  EXPECT_EQ(primera_diferencia(**img, derecha_), -1);
}

// Shared-memory segments this process has attached.
int segmentos_adjuntos() {
  std::ifstream mapas("/proc/self/maps");
  int n = 0;
  for (std::string linea; std::getline(mapas, linea);) n += linea.find("SYSV") != std::string::npos;
  return n;
}

// Each image keeps the server buffer it was read into: holding more images
// than the package keeps segments for, none is overwritten by a later
// capture and all stay readable after the capturer has gone; dropped ones
// are reused rather than piling up, and none outlives its image.
TEST_F(CapturaX11, CadaImagenGuardaSusPixelesMientrasSeSigueCapturando) {
  arrancar();
  dos_monitores();
  auto capturador = elegir_pantalla();
  ASSERT_TRUE(capturador);
  std::vector<Imagen> guardadas;
  for (int i = 0; i < 7; ++i) {
    pintor_->rellenar(W + 5, 5, 1, 1, static_cast<std::uint8_t>(30 * i), 0, 0);
    auto img = (*capturador)->capturar_pantalla(std::chrono::milliseconds(0));
    ASSERT_TRUE(img && *img) << depurar_error_nucleo(img.error());
    guardadas.push_back(std::move(**img));
  }
  capturador->reset();
  for (int i = 0; i < 7; ++i) {
    const Imagen& img = guardadas[static_cast<std::size_t>(i)];
    const std::uint8_t* p = &img.pixeles[(5 * W + 5) * 4];
    EXPECT_EQ(p[img.orden == ORDEN_RGBA ? 0 : 2], 30 * i) << "imagen " << i;
  }
  guardadas.clear();
  EXPECT_EQ(segmentos_adjuntos(), 0);

  auto otro = elegir_pantalla();
  ASSERT_TRUE(otro);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE((*otro)->capturar_pantalla(std::chrono::milliseconds(0)));
  EXPECT_EQ(segmentos_adjuntos(), 1);
}

TEST_F(CapturaX11, UnEquipoSinMonitoresSeRechazaConSuTexto) {
  arrancar();
  ASSERT_TRUE(pintor_->quitar_monitores({}));
  ASSERT_TRUE(pintor_->monitores().empty());
  auto captura = iniciar_captura([] { return elegir_pantalla(); });
  ASSERT_FALSE(captura);
  EXPECT_EQ(captura.error().tipo, TipoError::Captura);
  EXPECT_EQ(mostrar_error_nucleo(captura.error()),
            "no se pudo capturar la pantalla: este equipo no tiene pantallas");
}

TEST_F(CapturaX11, SigueAlMonitorCuandoCambiaDeTamanoYAvisaSiDesaparece) {
  arrancar();
  dos_monitores();
  auto capturador = elegir_pantalla();
  ASSERT_TRUE(capturador);
  ASSERT_TRUE(pintor_->poner_monitor("DER", true, W + 100, 50, 1280, 720, false));
  auto img = (*capturador)->capturar_pantalla(std::chrono::milliseconds(0));
  ASSERT_TRUE(img && *img);
  EXPECT_EQ((*img)->ancho, 1280u);
  EXPECT_EQ((*img)->alto, 720u);
  EXPECT_EQ(primera_diferencia(**img, recorte(derecha_, W, 100, 50, 1280, 720)), -1);

  std::free(xcb_request_check(pintor_->conexion(), xcb_randr_delete_monitor_checked(
                                                       pintor_->conexion(), pintor_->raiz(), pintor_->atomo("DER"))));
  auto ido = (*capturador)->capturar_pantalla(std::chrono::milliseconds(0));
  ASSERT_FALSE(ido);
  EXPECT_EQ(ido.error(), ErrorNucleo::captura(texto_captura::MONITOR_IDO));
}

// The area is kept from one capture to the next; switching the screen's
// output off (RandR's own notice, not a monitor request) is still seen at
// the next capture.
TEST_F(CapturaX11, ElMonitorQueSeApagaEntreCapturasSeAvisa) {
  arrancar();
  Pixeles entera;
  for (std::uint32_t f = 0; f < H; ++f) {
    auto fila = recorte(izquierda_, W, 0, f, W, 1), otra = recorte(derecha_, W, 0, f, W, 1);
    entera.insert(entera.end(), fila.begin(), fila.end());
    entera.insert(entera.end(), otra.begin(), otra.end());
  }
  auto capturador = elegir_pantalla();
  ASSERT_TRUE(capturador);
  for (int i = 0; i < 3; ++i) {
    auto img = (*capturador)->capturar_pantalla(std::chrono::milliseconds(0));
    ASSERT_TRUE(img && *img) << depurar_error_nucleo(img.error());
    EXPECT_EQ((*img)->ancho, 2u * W);
    EXPECT_EQ(primera_diferencia(**img, entera), -1) << "vuelta " << i;
  }
  ASSERT_TRUE(pintor_->quitar_monitores({}));
  auto ido = (*capturador)->capturar_pantalla(std::chrono::milliseconds(0));
  ASSERT_FALSE(ido);
  EXPECT_EQ(ido.error(), ErrorNucleo::captura(texto_captura::MONITOR_IDO));
}

TEST(CapturaX11SinServidor, UnaPantallaQueNoExisteEsUnErrorDeCaptura) {
  auto paquete = abrir_paquete_x11(":65000");
  ASSERT_FALSE(paquete);
  EXPECT_EQ(paquete.error(), ErrorNucleo::captura(texto_captura::SIN_CONEXION_X));
}

}  // namespace
