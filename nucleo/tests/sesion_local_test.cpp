// A whole session on this machine: the real host service capturing a real
// X server, a real viewer connecting by address with the access code, input,
// clipboard and a file both ways through the sealed channel, then the close.
#include <gtest/gtest.h>

#include <fstream>

#include "anfitrion/marcha.hpp"
#include "apoyo/anfitrion.hpp"
#include "apoyo/aparejo.hpp"
#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/ojo_x.hpp"
#include "apoyo/pagina.hpp"
#include "apoyo/portapapeles_fuera.hpp"
#include "apoyo/xvfb.hpp"
#include "captura/monitor.hpp"
#include "captura/paquete.hpp"
#include "portapapeles/x11.hpp"
#include "visor/sesion.hpp"

using namespace nucleo;
using namespace prueba;

namespace {


TEST(SesionLocal, DePuntaAPunta) {
  auto pantalla_host = Xvfb::iniciar();
  auto pantalla_visor = Xvfb::iniciar("640x480x24");
  if (!pantalla_host || !pantalla_visor) SALTAR_SIN_APAREJO("no se pudo iniciar Xvfb");
  const std::string host_x = pantalla_host->nombre(), visor_x = pantalla_visor->nombre();
  CarpetaTemporal recibidos, locales;

  PartesAnfitrion partes;
  partes.capturador = [host_x]() -> Resultado<std::unique_ptr<Capturador>> {
    auto paquete = abrir_paquete_x11(host_x);
    if (!paquete) return Fallo(paquete.error());
    return elegir_pantalla(std::move(*paquete));
  };
  partes.inyector = fabrica_inyector_x11(host_x);
  partes.portapapeles = fabrica_portapapeles_x11(host_x);
  auto config = config_base();
  config.carpeta_recibidos = recibidos.ruta();
  AnfitrionPrueba anfitrion(config, fabrica_marcha(partes));

  std::shared_ptr<prueba::PaginaPrueba> pagina = std::make_shared<prueba::PaginaPrueba>();
  auto socket = conectar_a_direccion("127.0.0.1:" + std::to_string(anfitrion.servicio->puerto));
  ASSERT_TRUE(socket);
  auto sesion = iniciar_sesion_visor(std::move(*socket), {solo_digitos("123 456"), "visor de prueba", CODEC_JPEG},
                                     pagina->canales(), fabrica_portapapeles_x11(visor_x));
  ASSERT_TRUE(sesion) << mostrar_error_nucleo(sesion.error());
  nucleo::Visor& visor = **sesion;
  EXPECT_EQ(visor.bienvenida.ancho, 1920u);
  EXPECT_EQ(visor.bienvenida.alto, 1080u);
  EXPECT_EQ(visor.bienvenida.capacidades, CAP_ARCHIVOS | CAP_PORTAPAPELES);

  // Pictures keep coming as JPEG while the viewer acknowledges them.
  ASSERT_TRUE(pagina->esperar([&] { return pagina->cuadros.size() >= 1; }));
  EXPECT_EQ(pagina->cuadros[0][0], 0);
  EXPECT_EQ(pagina->cuadros[0][1], 0xFF);

  // The viewer's pointer lands on the host's screen.
  ASSERT_TRUE(enviar_a_sesion(visor, msg::Raton{0.5f, 0.25f}));
  OjoX ojo(host_x);
  EXPECT_TRUE(esperar_que([&] {
    auto p = ojo.puntero();
    return p.x == 960 && p.y == 270;
  }));

  // Clipboard text copied on the viewer's side reaches the host's clipboard.
  PortapapelesFuera fuera_visor(visor_x), fuera_host(host_x);
  auto copia = fuera_visor.copiar("¿Llegó, ñandú?");
  ASSERT_NE(copia, nullptr);
  EXPECT_TRUE(esperar_que([&] { return fuera_host.pegar().texto == "¿Llegó, ñandú?"; }));

  // A file pushed to the host lands in its received-files folder.
  escribir_archivo(locales / "informe.txt", "contenido del informe");
  auto id = mandar_archivo(visor, locales / "informe.txt");
  ASSERT_TRUE(id) << mostrar_error_nucleo(id.error());
  EXPECT_TRUE(esperar_que([&] { return std::filesystem::exists(recibidos / "informe.txt"); }));
  std::ifstream f(recibidos / "informe.txt");
  std::string leido((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(leido, "contenido del informe");
  EXPECT_TRUE(pagina->esperar([&] {
    for (auto& e : pagina->eventos)
      if (e.find("\"estado\":\"listo\"") != std::string::npos) return true;
    return false;
  }));

  visor_cerrar(visor);
  EXPECT_TRUE(pagina->esperar([&] { return !pagina->fin.empty(); }));
  EXPECT_EQ(pagina->fin, std::vector<std::string>{"\"Cerraste la sesión.\""});
  ASSERT_TRUE(anfitrion.libre());
  auto sucesos = anfitrion.sucesos.todos();
  bool conectado = false, recibido = false;
  std::string motivo;
  for (auto& s : sucesos) {
    if (auto* c = std::get_if<suceso::Conectado>(&s)) conectado = c->visor == "visor de prueba";
    if (auto* r = std::get_if<suceso::ArchivoRecibido>(&s)) recibido = r->nombre == "informe.txt";
    if (auto* d = std::get_if<suceso::Desconectado>(&s)) motivo = d->motivo;
  }
  EXPECT_TRUE(conectado);
  EXPECT_TRUE(recibido);
  EXPECT_EQ(motivo, "El otro equipo cerró la sesión.");
}

}  // namespace
