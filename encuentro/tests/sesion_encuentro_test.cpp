// A whole session by device ID: a real host service registers at the test
// server, a viewer calls its ID, the server joins the two legs and relays
// them, and the handshake, frames, input and the close run across the
// bridges on both sides.
#include <gtest/gtest.h>

#include "anfitrion/marcha.hpp"
#include "anfitrion/textos.hpp"
#include "apoyo/anfitrion.hpp"
#include "apoyo/aparejo.hpp"
#include "apoyo/espacios_red.hpp"
#include "apoyo/servidor_encuentro.hpp"
#include "cliente/entorno_red.hpp"
#include "llamadas/llamadas.hpp"
#include "cliente/peticiones.hpp"
#include "directa/enlace_puente.hpp"
#include "registro/registro.hpp"
#include "visor/sesion.hpp"

namespace encuentro {
namespace {

using namespace std::chrono_literals;
using namespace nucleo;
using prueba::AnfitrionPrueba;
using prueba::Sentido;
using prueba::ServidorEncuentro;

constexpr std::uint64_t kId = 123456789;

// A screen that changes on every capture.
class CapturadorFalso : public Capturador {
 public:
  Rectangulo geometria_pantalla() const override { return {0, 0, 64, 48}; }
  Resultado<std::optional<Imagen>> capturar_pantalla(std::chrono::milliseconds) override {
    Imagen i;
    i.ancho = 64, i.alto = 48;
    i.pixeles.assign(bytes_de_imagen(i.ancho, i.alto), ++tono_);
    return std::optional<Imagen>(std::move(i));
  }
  bool sin_aviso_de_cambios() const override { return false; }

 private:
  std::uint8_t tono_ = 0;
};

struct Teclas {
  std::mutex m;
  std::vector<std::string> vistas;
};

struct InyectorFalso : Inyector {
  std::shared_ptr<Teclas> teclas;
  Resultado<void> inyectar_entrada(const Mensaje& m) override {
    if (auto* t = std::get_if<msg::Tecla>(&m); t && t->presionado) {
      std::lock_guard l(teclas->m);
      teclas->vistas.push_back(t->codigo);
    }
    return {};
  }
  void soltar_todo() override {}
};

// The page's channels; shared with the session loop, which is never joined.
struct Pagina : std::enable_shared_from_this<Pagina> {
  std::mutex m;
  std::condition_variable cv;
  std::size_t cuadros = 0;
  std::vector<std::string> fin;

  std::shared_ptr<CanalesSesion> canales() {
    auto yo = shared_from_this();
    return std::make_shared<CanalesSesion>(CanalesPagina{[yo](Bytes) { return yo->anotar([&] { ++yo->cuadros; }); },
                                                         [](std::string) { return true; },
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
    return cv.wait_for(l, 10s, hasta);
  }
};

class PorId : public ::testing::Test {
 protected:
  explicit PorId(prueba::OpcionesServidor opciones = {}) : servidor_(std::move(opciones)) {}

  void iniciar(std::optional<std::string> clave_desatendida = std::nullopt, OpcionesRegistro registro = {}) {
    PartesAnfitrion partes;
    partes.capturador = []() -> Resultado<std::unique_ptr<Capturador>> { return std::make_unique<CapturadorFalso>(); };
    partes.inyector = [t = teclas_](const Rectangulo&) -> Resultado<std::unique_ptr<Inyector>> {
      auto i = std::make_unique<InyectorFalso>();
      i->teclas = t;
      return std::unique_ptr<Inyector>(std::move(i));
    };
    auto config = prueba::config_base();
    config.identidad.emplace();
    config.identidad->id = kId;
    config.identidad->ficha.fill(0x77);
    config.servidor = servidor_.servidor();
    if (clave_desatendida) {
      config.desatendido.emplace();
      config.desatendido->clave = *clave_desatendida;
      config.desatendido->proveer_pase = [] { return std::optional<std::string>("pase-anfitrion"); };
    }
    Identidad alta;
    alta.id = kId;
    alta.ficha.fill(0x77);
    servidor_.dar_de_alta(alta);
    anfitrion_.emplace(config, fabrica_marcha(partes));
    auto r = iniciar_registro(*anfitrion_->servicio, std::move(registro));
    ASSERT_TRUE(r);
    ASSERT_TRUE(servidor_.esperar_en_linea(kId, true));
  }

  RespuestaLlamada llamar(const std::string& peticion, std::function<void()> al_pasar = [] {},
                          OpcionesPuente puente = {}) {
    auto r = EntornoRed::obtener().esperar<RespuestaLlamada>(
        [s = servidor_.servidor(), peticion, al_pasar, puente](Enviador<RespuestaLlamada> e) {
          llamar_equipo(s, peticion, al_pasar, true, std::move(e), {}, puente);
        });
    if (!r) return FalloEncuentro(ErrorEncuentro::respuesta_invalida(kTareaSinRespuesta));
    return std::move(*r);
  }

  std::vector<SucesoAnfitrion> sucesos() { return anfitrion_->sucesos.todos(); }
  template <class S>
  std::vector<S> de_tipo() {
    std::vector<S> v;
    for (auto& s : sucesos())
      if (auto* x = std::get_if<S>(&s)) v.push_back(*x);
    return v;
  }

  ServidorEncuentro servidor_;
  std::shared_ptr<Teclas> teclas_ = std::make_shared<Teclas>();
  std::optional<AnfitrionPrueba> anfitrion_;
};

TEST_F(PorId, SesionCompletaPorElRele) {
  iniciar();
  auto hilos = prueba::nombres_de_hilos();
  EXPECT_NE(std::find(hilos.begin(), hilos.end(), kNombreHiloEncuentro), hilos.end());

  auto socket = llamar(peticion_llamar(kId, std::nullopt, ModoLlamada::Atendida).value());
  ASSERT_TRUE(socket) << describir_error_encuentro(socket.error());
  auto pagina = std::make_shared<Pagina>();
  auto sesion = iniciar_sesion_visor(std::move(*socket), {"123456", "visor por id", CODEC_JPEG}, pagina->canales());
  ASSERT_TRUE(sesion) << mostrar_error_nucleo(sesion.error());
  Visor& visor = **sesion;
  EXPECT_EQ(visor.bienvenida.ancho, 64u);
  EXPECT_EQ(visor.bienvenida.nombre, "anfitrión de prueba");

  // Frames keep coming while the viewer acknowledges them.
  EXPECT_TRUE(pagina->esperar([&] { return pagina->cuadros >= 5; }));
  ASSERT_TRUE(enviar_a_sesion(visor, msg::Tecla{"KeyA", true}));
  ASSERT_TRUE(enviar_a_sesion(visor, msg::Tecla{"KeyA", false}));
  EXPECT_TRUE(prueba::esperar_que([&] {
    std::lock_guard l(teclas_->m);
    return teclas_->vistas == std::vector<std::string>{"KeyA"};
  }));

  visor_cerrar(visor);
  EXPECT_TRUE(pagina->esperar([&] { return !pagina->fin.empty(); }));
  EXPECT_EQ(pagina->fin, std::vector<std::string>{"\"Cerraste la sesión.\""});
  ASSERT_TRUE(anfitrion_->libre());
  auto conectados = de_tipo<suceso::Conectado>();
  ASSERT_EQ(conectados.size(), 1u);
  EXPECT_EQ(conectados[0].visor, "visor por id");
  EXPECT_EQ(conectados[0].direccion, kConexionPorInternet);
  auto desconectados = de_tipo<suceso::Desconectado>();
  ASSERT_EQ(desconectados.size(), 1u);
  EXPECT_EQ(desconectados[0].motivo, FIN_OTRO_CERRO);

  // The session's bytes went as Binary frames through the server.
  auto u = servidor_.uniones();
  ASSERT_EQ(u.size(), 1u);
  std::size_t binarios = 0;
  for (auto& t : servidor_.tramas()) binarios += t.conexion == u[0].anfitrion && t.tipo == prueba::TipoTrama::Binario;
  EXPECT_GT(binarios, 5u);

  anfitrion_->detener();
  EXPECT_TRUE(servidor_.esperar_en_linea(kId, false));
  EXPECT_EQ(de_tipo<suceso::Servidor>(), (std::vector<suceso::Servidor>{{EstadoEnlace::Conectando, {}},
                                                                         {EstadoEnlace::EnLinea, {}}}));
}

// An unattended call by ID: the host learns it from the push and admits
// the unattended password; its pass went with the registration.
TEST_F(PorId, LlamadaDesatendida) {
  iniciar("clave secreta");
  auto entradas = prueba::textos(servidor_.tramas(), Sentido::Entrada);
  ASSERT_FALSE(entradas.empty());
  EXPECT_NE(entradas[0].find(" pase-anfitrion"), std::string::npos);

  auto socket = llamar(peticion_llamar(kId, "pase-visor", ModoLlamada::Desatendida).value());
  ASSERT_TRUE(socket) << describir_error_encuentro(socket.error());
  auto pagina = std::make_shared<Pagina>();
  auto sesion = iniciar_sesion_visor(std::move(*socket), {"clave secreta", "visor", CODEC_JPEG}, pagina->canales());
  ASSERT_TRUE(sesion) << mostrar_error_nucleo(sesion.error());
  EXPECT_TRUE(pagina->esperar([&] { return pagina->cuadros >= 1; }));
  auto conectados = de_tipo<suceso::Conectado>();
  ASSERT_EQ(conectados.size(), 1u);
  EXPECT_EQ(conectados[0].direccion, std::string(kConexionPorInternet) + SUFIJO_SIN_CODIGO);
  EXPECT_TRUE(prueba::textos(servidor_.tramas(), Sentido::Salida).end() !=
              std::find(prueba::textos(servidor_.tramas(), Sentido::Salida).begin(),
                        prueba::textos(servidor_.tramas(), Sentido::Salida).end(), "LLAMADA 1 desatendido"));

  // The host stops sharing: the viewer hears the goodbye.
  anfitrion_->detener();
  EXPECT_TRUE(pagina->esperar([&] { return !pagina->fin.empty(); }));
  EXPECT_EQ(pagina->fin, std::vector<std::string>{"\"El otro equipo dejó de compartir.\""});
}

// A server that pushes more calls than the host answers at once gets at
// most four answers in flight; a stop cuts the ones still waiting.
TEST_F(PorId, LlamadasEmpujadasTopadas) {
  servidor_.agregar_conducta(prueba::Conducta("ATENDER").terminar(prueba::Final::Callar));
  iniciar();
  for (int i = 1; i <= 6; ++i) ASSERT_TRUE(servidor_.empujar(kId, "LLAMADA " + std::to_string(i)));
  auto atenderes = [&] {
    std::size_t n = 0;
    for (auto& t : prueba::textos(servidor_.tramas(), Sentido::Entrada)) n += t.rfind("VURNO/4 ATENDER ", 0) == 0;
    return n;
  };
  EXPECT_TRUE(prueba::esperar_que([&] { return atenderes() >= 4; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(atenderes(), 4u);
  auto antes = std::chrono::steady_clock::now();
  anfitrion_->detener();
  // Each answer waits up to 20 s for the server; the stop does not.
  EXPECT_LT(std::chrono::steady_clock::now() - antes, 5s);
}

// With "UNIDOS DIRECTO" both sides try QUIC beside the relay; the session
// moves onto the direct stream and goes on there.
class PorIdDirecto : public PorId {
 protected:
  PorIdDirecto() : PorId(con_directa()) {}
  static prueba::OpcionesServidor con_directa() {
    prueba::OpcionesServidor o;
    o.directo = true;
    return o;
  }
};

TEST_F(PorIdDirecto, LaSesionPasaAlCaminoDirecto) {
  OpcionesRegistro registro;
  registro.puente.directa = directa::fabrica_directa_quic();
  iniciar(std::nullopt, registro);

  auto pasadas = std::make_shared<std::atomic<int>>(0);
  OpcionesPuente puente;
  puente.directa = directa::fabrica_directa_quic();
  auto socket = llamar(peticion_llamar(kId, std::nullopt, ModoLlamada::Atendida).value(), [pasadas] { ++*pasadas; },
                       puente);
  ASSERT_TRUE(socket) << describir_error_encuentro(socket.error());
  auto pagina = std::make_shared<Pagina>();
  auto sesion = iniciar_sesion_visor(std::move(*socket), {"123456", "visor directo", CODEC_JPEG}, pagina->canales());
  ASSERT_TRUE(sesion) << mostrar_error_nucleo(sesion.error());

  EXPECT_TRUE(prueba::esperar_que([&] { return *pasadas == 1; })) << "the session never moved";
  // Frames still flow once the relay is left behind.
  std::size_t antes;
  {
    std::lock_guard l(pagina->m);
    antes = pagina->cuadros;
  }
  EXPECT_TRUE(pagina->esperar([&] { return pagina->cuadros >= antes + 5; }));
  ASSERT_TRUE(enviar_a_sesion(**sesion, msg::Tecla{"KeyB", true}));
  EXPECT_TRUE(prueba::esperar_que([&] {
    std::lock_guard l(teclas_->m);
    return teclas_->vistas == std::vector<std::string>{"KeyB"};
  }));
  visor_cerrar(**sesion);
  EXPECT_TRUE(pagina->esperar([&] { return !pagina->fin.empty(); }));
  EXPECT_EQ(pagina->fin, std::vector<std::string>{"\"Cerraste la sesión.\""});
  EXPECT_EQ(*pasadas, 1);
}

// The same scene outside a test fixture, so that it can be built on a
// thread that lives in a network namespace of its own. Every thread it makes
// inherits the namespace, the network run time's workers too: they are made
// on first use, and ctest runs each test in a process of its own.
struct EscenaPorId : PorId {
  explicit EscenaPorId(prueba::OpcionesServidor opciones = {}) : PorId(std::move(opciones)) {}
  void TestBody() override {}
  using PorId::anfitrion_;
  using PorId::de_tipo;
  using PorId::iniciar;
  using PorId::llamar;
  using PorId::servidor_;
};

TiemposPuente puente_rapido() {
  TiemposPuente t;
  t.ping = 100ms;
  t.silencio_maximo = 400ms;
  return t;
}

// The relay's traffic is dropped mid-session (nft, inside a namespace made
// here, where everything of this test runs): the bridges' liveness rule
// frees the host and ends the viewer as a lost connection.
TEST(PorIdSinRele, ElTraficoDelReleSeCaeYAmbosLadosTerminan) {
  ::prueba::EspaciosRed redes;
  if (auto fallo = redes.crear_solo("s")) SALTAR_SIN_APAREJO(*fallo);
  if (::prueba::ejecutar("command -v nft") != 0) SALTAR_SIN_APAREJO("nftables is not installed");
  std::thread([&] {
    ASSERT_TRUE(::prueba::entrar_en(redes.ns("s")));
    EscenaPorId e;
    OpcionesRegistro registro;
    registro.puente.tiempos = puente_rapido();
    e.iniciar(std::nullopt, registro);
    OpcionesPuente puente;
    puente.tiempos = puente_rapido();
    auto socket = e.llamar(peticion_llamar(kId, std::nullopt, ModoLlamada::Atendida).value(), [] {}, puente);
    ASSERT_TRUE(socket) << describir_error_encuentro(socket.error());
    auto pagina = std::make_shared<Pagina>();
    auto sesion = iniciar_sesion_visor(std::move(*socket), {"123456", "visor", CODEC_JPEG}, pagina->canales());
    ASSERT_TRUE(sesion) << mostrar_error_nucleo(sesion.error());
    ASSERT_TRUE(pagina->esperar([&] { return pagina->cuadros >= 3; }));

    const auto p = std::to_string(e.servidor_.puerto());
    ASSERT_EQ(redes.nft("s", "add table inet corte; add chain inet corte salida { type filter hook output priority 0; }; "
                             "add rule inet corte salida tcp dport " + p + " drop; "
                             "add rule inet corte salida tcp sport " + p + " drop;"),
              std::nullopt);
    EXPECT_TRUE(e.anfitrion_->libre()) << "the host stayed busy";
    EXPECT_TRUE(pagina->esperar([&] { return !pagina->fin.empty(); })) << "the viewer stayed frozen";
    {
      std::lock_guard l(pagina->m);
      ASSERT_EQ(pagina->fin.size(), 1u);
      EXPECT_EQ(pagina->fin[0].rfind("\"Se cortó la conexión", 0), 0u) << pagina->fin[0];
    }
    auto fines = e.de_tipo<suceso::Desconectado>();
    ASSERT_EQ(fines.size(), 1u);
    EXPECT_EQ(fines[0].motivo, FIN_SE_CORTO);
    (void)redes.nft("s", "delete table inet corte");
    visor_cerrar(**sesion);
  }).join();
}

// The same once the session has moved onto the direct QUIC path: with every
// datagram dropped, the QUIC idle time-out ends the direct stream, and with
// it the session on both sides.
TEST(PorIdSinRele, ElCaminoDirectoSeCaeYAmbosLadosTerminan) {
  ::prueba::EspaciosRed redes;
  if (auto fallo = redes.crear_solo("s")) SALTAR_SIN_APAREJO(*fallo);
  if (::prueba::ejecutar("command -v nft") != 0) SALTAR_SIN_APAREJO("nftables is not installed");
  // Candidates come from interface addresses, never loopback: one of its own.
  const std::string ns = redes.ns("s");
  ASSERT_EQ(::prueba::ejecutar("ip -n " + ns + " link add d0 type veth peer name d1 && ip -n " + ns +
                               " addr add 10.9.0.1/24 dev d0 && ip -n " + ns + " link set d0 up && ip -n " + ns +
                               " link set d1 up"),
            0);
  std::thread([&] {
    ASSERT_TRUE(::prueba::entrar_en(ns));
    prueba::OpcionesServidor o;
    o.directo = true;
    EscenaPorId e(o);
    directa::TiemposDirecta td;
    td.transporte.inactividad = 500ms;
    td.transporte.latido = 100ms;
    OpcionesRegistro registro;
    registro.puente.tiempos = puente_rapido();
    registro.puente.directa = directa::fabrica_directa_quic(td);
    e.iniciar(std::nullopt, registro);
    auto pasadas = std::make_shared<std::atomic<int>>(0);
    OpcionesPuente puente;
    puente.tiempos = puente_rapido();
    puente.directa = directa::fabrica_directa_quic(td);
    auto socket = e.llamar(peticion_llamar(kId, std::nullopt, ModoLlamada::Atendida).value(),
                           [pasadas] { ++*pasadas; }, puente);
    ASSERT_TRUE(socket) << describir_error_encuentro(socket.error());
    auto pagina = std::make_shared<Pagina>();
    auto sesion = iniciar_sesion_visor(std::move(*socket), {"123456", "visor", CODEC_JPEG}, pagina->canales());
    ASSERT_TRUE(sesion) << mostrar_error_nucleo(sesion.error());
    ASSERT_TRUE(prueba::esperar_que([&] { return *pasadas == 1; })) << "the session never moved";

    ASSERT_EQ(redes.nft("s", "add table inet corte; add chain inet corte salida { type filter hook output priority 0; }; "
                             "add rule inet corte salida meta l4proto udp drop;"),
              std::nullopt);
    EXPECT_TRUE(e.anfitrion_->libre()) << "the host stayed busy";
    EXPECT_TRUE(pagina->esperar([&] { return !pagina->fin.empty(); })) << "the viewer stayed frozen";
    (void)redes.nft("s", "delete table inet corte");
    visor_cerrar(**sesion);
  }).join();
}

}  // namespace
}  // namespace encuentro
