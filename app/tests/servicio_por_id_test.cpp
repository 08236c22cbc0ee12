// Sharing as a user would, through the real host: the service started by
// `compartir` registers at the test rendezvous server with the account's
// pass, captures a real X screen (Xvfb) and lets in a viewer calling its ID
// with the unattended password, no code.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>

#include "apoyo/banco_servicio.hpp"
#include "apoyo/servidor_encuentro.hpp"
#include "apoyo/xvfb.hpp"
#include "cliente/entorno_red.hpp"
#include "llamadas/llamadas.hpp"
#include "cliente/peticiones.hpp"
#include "cuenta/llavero.hpp"
#include "servicio/servicio.hpp"
#include "visor/sesion.hpp"

namespace {

using namespace std::chrono_literals;

// The page's channels; shared with the session loop, which is never joined.
struct Pagina : std::enable_shared_from_this<Pagina> {
  std::mutex m;
  std::condition_variable cv;
  std::size_t cuadros = 0;
  std::vector<std::string> fin;

  std::shared_ptr<nucleo::CanalesSesion> canales() {
    auto yo = shared_from_this();
    return std::make_shared<nucleo::CanalesSesion>(nucleo::CanalesPagina{
        [yo](nucleo::Bytes) { return yo->anotar([&] { ++yo->cuadros; }); }, [](std::string) { return true; },
        [yo](std::string t) { return yo->anotar([&] { yo->fin.push_back(t); }); }});
  }
  bool anotar(const std::function<void()>& f) {
    {
      std::lock_guard l(m);
      f();
    }
    cv.notify_all();
    return true;
  }
  bool esperar(const std::function<bool()>& hasta) {
    std::unique_lock l(m);
    return cv.wait_for(l, 20s, hasta);
  }
};

encuentro::RespuestaLlamada llamar(const std::string& servidor, const std::string& peticion) {
  auto r = encuentro::EntornoRed::obtener().esperar<encuentro::RespuestaLlamada>(
      [servidor, peticion](encuentro::Enviador<encuentro::RespuestaLlamada> e) {
        encuentro::llamar_equipo(servidor, peticion, [] {}, true, std::move(e));
      });
  if (!r) return encuentro::FalloEncuentro(encuentro::ErrorEncuentro::respuesta_invalida("sin respuesta"));
  return std::move(*r);
}

TEST(ServicioPorId, LlamadaDesatendidaConLaPantallaReal) {
  auto xvfb = prueba::Xvfb::iniciar("1024x768x24");
  ASSERT_TRUE(xvfb) << "Xvfb no arrancó";
  ::setenv("DISPLAY", xvfb->nombre().c_str(), 1);

  prueba::ServidorEncuentro encuentro;
  encuentro.dar_de_alta(prueba::identidad_fija());
  prueba::Banco b(encuentro.servidor());
  b.aplicacion.corrida = nullptr;  // the real screen, input and clipboard
  b.aplicacion.pase_de_cuenta = [](app::Estado&, std::stop_token) { return std::optional<std::string>("pase-cuenta"); };
  b.llavero->poner(std::string(app::kClaveDesatendido), "clave secreta larga");
  b.estado->desatendido.poner(true);

  auto equipo = app::compartir(b.aplicacion, *b.estado, true);
  ASSERT_TRUE(equipo) << equipo.error();
  const std::uint64_t id = prueba::identidad_fija().id;
  ASSERT_TRUE(encuentro.esperar_en_linea(id, true));
  auto entradas = prueba::textos(encuentro.tramas(), prueba::Sentido::Entrada);
  ASSERT_FALSE(entradas.empty());
  EXPECT_EQ(entradas[0], "VURNO/4 REGISTRAR " + prueba::IDENTIDAD_TEXTO + " pase-cuenta");
  EXPECT_TRUE(prueba::emitido(*b.emisor, R"({"tipo":"servidor","estado":"enLinea","detalle":""})"));

  auto socket = llamar(encuentro.servidor(),
                       encuentro::peticion_llamar(id, "pase-visor", encuentro::ModoLlamada::Desatendida).value());
  ASSERT_TRUE(socket) << encuentro::describir_error_encuentro(socket.error());
  auto pagina = std::make_shared<Pagina>();
  auto sesion = nucleo::iniciar_sesion_visor(std::move(*socket), {"clave secreta larga", "visor", nucleo::CODEC_JPEG},
                                             pagina->canales());
  ASSERT_TRUE(sesion) << nucleo::mostrar_error_nucleo(sesion.error());
  EXPECT_EQ((*sesion)->bienvenida.ancho, 1024u);
  // A still screen sends its first picture, then only what changes.
  EXPECT_TRUE(pagina->esperar([&] { return pagina->cuadros >= 1; }))
      << "a frame of the real screen; events: " << testing::PrintToString(prueba::cargas(*b.emisor));

  auto apagado = app::compartir(b.aplicacion, *b.estado, false);
  ASSERT_TRUE(apagado);
  EXPECT_TRUE(pagina->esperar([&] { return !pagina->fin.empty(); }));
  EXPECT_EQ(pagina->fin, std::vector<std::string>{"\"El otro equipo dejó de compartir.\""});
  EXPECT_TRUE(encuentro.esperar_en_linea(id, false)) << testing::PrintToString(prueba::cargas(*b.emisor));
  auto nombres = prueba::nombres_de_hilos();
  EXPECT_EQ(std::count(nombres.begin(), nombres.end(), "vurno-encuentro"), 0);
  EXPECT_EQ(std::count(nombres.begin(), nombres.end(), "vurno-red-local"), 0);
}

}  // namespace
