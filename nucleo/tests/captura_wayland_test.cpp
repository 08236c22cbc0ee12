// The Wayland path for real: a private session bus with screenshot services
// of our own (GNOME style, portal style, or none), a known PNG, and the
// screenshot files checked to be gone once read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "apoyo/bus_privado.hpp"
#include "apoyo/pintor_x.hpp"
#include "apoyo/servicio_capturas.hpp"
#include "captura/en_marcha.hpp"
#include "captura/monitor.hpp"
#include "captura/textos.hpp"

using namespace nucleo;
using namespace std::chrono_literals;
using prueba::EstiloServicio;
using prueba::ServicioCapturas;
namespace fs = std::filesystem;

// GLib and GIO are not built for ThreadSanitizer: the hand-offs between
// their own threads (the D-Bus worker, the slice allocator) look like races
// to it. Reports from inside them are not ours to judge.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgio-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "called_from_lib:libgdk_pixbuf-2.0.so.0\n";
}

namespace {

class CapturaWayland : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = prueba::BusPrivado::iniciar();
    ASSERT_TRUE(bus_) << "dbus-daemon no arrancó";
    imagen_.ancho = 64;
    imagen_.alto = 48;
    imagen_.pixeles = prueba::patron_rgba(64, 48, 5);
  }

  std::unique_ptr<ServicioCapturas> servicio(EstiloServicio estilo, bool con_alfa = true) {
    auto s = ServicioCapturas::iniciar(bus_->direccion(), estilo, imagen_, con_alfa);
    EXPECT_TRUE(s) << "el servicio de prueba no arrancó";
    return s;
  }

  Resultado<std::unique_ptr<PaqueteCaptura>> paquete(TiemposCaptura t = {}) {
    return abrir_paquete_wayland(bus_->direccion(), t);
  }

  std::unique_ptr<prueba::BusPrivado> bus_;
  Imagen imagen_;
};

TEST_F(CapturaWayland, GnomeEscribeEnUnaCarpetaPrivadaQueSeBorraAlLeer) {
  auto gnome = servicio(EstiloServicio::Gnome);
  auto p = paquete();
  ASSERT_TRUE(p) << depurar_error_nucleo(p.error());
  auto lista = (*p)->monitores();
  ASSERT_TRUE(lista) << depurar_error_nucleo(lista.error());
  ASSERT_EQ(lista->size(), 1u);
  EXPECT_TRUE((*lista)[0].primario);
  EXPECT_EQ(rectangulo_logico((*lista)[0]), (Rectangulo{0, 0, 64, 48}));

  auto img = (*p)->capturar((*lista)[0].id);
  ASSERT_TRUE(img) << depurar_error_nucleo(img.error());
  EXPECT_EQ(img->ancho, 64u);
  EXPECT_EQ(img->alto, 48u);
  EXPECT_EQ(img->orden, ORDEN_RGBA);
  EXPECT_EQ(img->pixeles, imagen_.pixeles);

  auto llamadas = gnome->llamadas();
  ASSERT_EQ(llamadas.size(), 2u);
  const fs::path carpeta = fs::path(llamadas[0].archivo).parent_path();
  for (const auto& l : llamadas) {
    EXPECT_EQ(l.modo_carpeta, 0700u) << l.archivo;
    EXPECT_EQ(fs::path(l.archivo).parent_path(), carpeta);
    EXPECT_FALSE(fs::exists(l.archivo)) << l.archivo;
  }
  EXPECT_TRUE(fs::exists(carpeta));
  p->reset();
  EXPECT_FALSE(fs::exists(carpeta));
}

TEST_F(CapturaWayland, SiGnomeRehusaSeUsaElPortalYSuArchivoSeBorra) {
  auto gnome = servicio(EstiloServicio::GnomeQueRehusa);
  auto portal = servicio(EstiloServicio::Portal);
  auto p = paquete();
  ASSERT_TRUE(p);
  auto img = (*p)->capturar(0);
  ASSERT_TRUE(img) << depurar_error_nucleo(img.error());
  EXPECT_EQ(img->pixeles, imagen_.pixeles);
  EXPECT_EQ(gnome->llamadas().size(), 1u);
  auto del_portal = portal->llamadas();
  ASSERT_EQ(del_portal.size(), 1u);
  EXPECT_FALSE(fs::exists(del_portal[0].archivo));
}

TEST_F(CapturaWayland, SinGnomeElPortalBastaYUnPngSinAlfaSaleOpaco) {
  auto portal = servicio(EstiloServicio::Portal, false);
  auto p = paquete();
  ASSERT_TRUE(p);
  auto img = (*p)->capturar(0);
  ASSERT_TRUE(img) << depurar_error_nucleo(img.error());
  EXPECT_EQ(img->pixeles, imagen_.pixeles);  // the pattern's alpha is 0xff
  EXPECT_EQ(portal->llamadas().size(), 1u);
}

TEST_F(CapturaWayland, FallosDeLosServicios) {
  struct Caso {
    std::vector<EstiloServicio> servicios;
    std::string gnome, portal;  // what each attempt's text must contain
  };
  const Caso casos[] = {
      {{}, "org.gnome.Shell.Screenshot", "org.freedesktop.portal.Desktop"},
      {{EstiloServicio::GnomeBasura}, texto_captura::ARCHIVO_ILEGIBLE, "org.freedesktop.portal.Desktop"},
      {{EstiloServicio::GnomeQueRehusa, EstiloServicio::PortalMudo}, "Screenshot is not allowed",
       texto_captura::PORTAL_SIN_RESPUESTA},
  };
  for (const auto& c : casos) {
    std::vector<std::unique_ptr<ServicioCapturas>> activos;
    for (auto e : c.servicios) activos.push_back(servicio(e));
    TiemposCaptura t;
    t.respuesta_portal = 200ms;
    auto p = paquete(t);
    ASSERT_TRUE(p);
    auto img = (*p)->capturar(0);
    ASSERT_FALSE(img);
    const std::string texto = mostrar_error_nucleo(img.error());
    EXPECT_EQ(texto.rfind("no se pudo capturar la pantalla: ningún servicio de capturas respondió (GNOME Shell: ", 0),
              0u)
        << texto;
    const auto corte = texto.find("; portal: ");
    ASSERT_NE(corte, std::string::npos) << texto;
    EXPECT_NE(texto.substr(0, corte).find(c.gnome), std::string::npos) << texto;
    EXPECT_NE(texto.substr(corte).find(c.portal), std::string::npos) << texto;
    // Whatever was written where we could know it, nothing of the screen
    // is left behind (a portal that never answers never says where).
    for (std::size_t i = 0; i < activos.size(); ++i) {
      if (c.servicios[i] == EstiloServicio::PortalMudo) continue;
      for (const auto& l : activos[i]->llamadas()) {
        if (!l.archivo.empty()) {
          EXPECT_FALSE(fs::exists(l.archivo)) << l.archivo;
        }
      }
    }
  }
}

TEST_F(CapturaWayland, ElEntornoEligeWaylandYElTrabajadorCaptura) {
  auto gnome = servicio(EstiloServicio::Gnome);
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_->direccion().c_str(), 1);
  unsetenv("DISPLAY");
  auto captura = iniciar_captura([] { return elegir_pantalla(); });
  ASSERT_TRUE(captura) << depurar_error_nucleo(captura.error());
  EXPECT_EQ(captura->rectangulo(), (Rectangulo{0, 0, 64, 48}));
  auto primera = esperar_primera_imagen(std::move(*captura));
  ASSERT_TRUE(primera) << depurar_error_nucleo(primera.error());
  EXPECT_EQ(primera->imagen.pixeles, imagen_.pixeles);
  cerrar_captura(primera->captura);
}

}  // namespace
