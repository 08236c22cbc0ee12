// The connect flow against real hosts: over loopback TCP by address, and by
// device ID through the test rendezvous server's relay; the account and the
// keyring are the in-memory fakes of the account bench.
#include <gtest/gtest.h>

#include "anfitrion/textos.hpp"
#include "apoyo/anfitrion.hpp"
#include "apoyo/banco_cuenta.hpp"
#include "apoyo/pagina.hpp"
#include "apoyo/servidor_encuentro.hpp"
#include "conexion/conectar.hpp"
#include "cuenta/llavero.hpp"
#include "cliente/entorno_red.hpp"
#include "llamadas/llamadas.hpp"
#include "cliente/peticiones.hpp"
#include "registro/registro.hpp"

namespace app {

void PrintTo(const FalloConexion& f, std::ostream* os) {
  *os << fallo_json(f).dump();
}

namespace {

using namespace std::chrono_literals;
using prueba::AnfitrionPrueba;
using prueba::BancoCuenta;
using prueba::PaginaPrueba;
using prueba::ServidorEncuentro;

constexpr std::uint64_t kIdAnfitrion = 987654321;

PiezasConexion piezas() {
  PiezasConexion p;
  p.directa = encuentro::fabrica_sin_directa();
  return p;
}

PedidoConexion pedido(std::string destino, std::string codigo, bool desatendido = false, bool recordar = false) {
  PedidoConexion p;
  p.destino = std::move(destino);
  p.codigo = Secreto(std::move(codigo));
  p.codecs = nucleo::CODEC_JPEG | nucleo::CODEC_H264;
  p.desatendido = desatendido;
  p.recordar = recordar;
  return p;
}

// What the host's session saw of the viewer's Hola.
struct Visto {
  std::mutex m;
  std::optional<nucleo::msg::Hola> hola;
};

nucleo::FabricaCorrida corrida_que_mira(std::shared_ptr<Visto> visto) {
  return prueba::fabrica(prueba::CorridaPrueba::Modo::EsperaDetencion, [visto](nucleo::SesionAdmitida& s) {
    std::lock_guard l(visto->m);
    visto->hola = s.acordada.hola;
  });
}

// A host registered at the test server under kIdAnfitrion.
nucleo::ConfigAnfitrion config_por_id(const ServidorEncuentro& servidor, std::optional<std::string> clave) {
  auto config = prueba::config_base();
  config.identidad.emplace();
  config.identidad->id = kIdAnfitrion;
  config.identidad->ficha.fill(0x42);
  config.servidor = servidor.servidor();
  if (clave) {
    config.desatendido.emplace();
    config.desatendido->clave = *clave;
  }
  return config;
}

void registrar(ServidorEncuentro& servidor, AnfitrionPrueba& anfitrion) {
  encuentro::Identidad alta;
  alta.id = kIdAnfitrion;
  alta.ficha.fill(0x42);
  servidor.dar_de_alta(alta);
  ASSERT_TRUE(encuentro::iniciar_registro(*anfitrion.servicio));
  ASSERT_TRUE(servidor.esperar_en_linea(kIdAnfitrion, true));
}

std::vector<std::string> llamadas(const ServidorEncuentro& servidor) {
  std::vector<std::string> v;
  for (auto& t : prueba::textos(servidor.tramas(), prueba::Sentido::Entrada))
    if (t.rfind("VURNO/4 LLAMAR", 0) == 0) v.push_back(t);
  return v;
}

// The network run time's two workers and its resolver thread start on first
// use and live for the whole program: started before anything is counted.
void calentar_red() {
  static const bool hecho = [] {
    (void)encuentro::EntornoRed::obtener().esperar<encuentro::RespuestaConsulta>(
        [](encuentro::Enviador<encuentro::RespuestaConsulta> e) {
          encuentro::consultar_en_linea("127.0.0.1:1", "1", std::move(e));
        });
    return true;
  }();
  (void)hecho;
}

class Conexion : public ::testing::Test {
 protected:
  void SetUp() override {
    calentar_red();
    hilos_ = prueba::contar_hilos();
    descriptores_ = prueba::contar_descriptores();
  }
  // Nothing of the attempts is left once the sessions are gone.
  void sin_restos() {
    banco_->estado->sesion_visor.poner(nullptr);
    EXPECT_TRUE(prueba::esperar_que([&] { return prueba::contar_descriptores() <= descriptores_; }))
        << prueba::contar_descriptores() << " > " << descriptores_;
    EXPECT_TRUE(prueba::esperar_que([&] { return prueba::contar_hilos() <= hilos_; }))
        << prueba::contar_hilos() << " > " << hilos_;
  }
  tl::expected<Sesion, FalloConexion> conectar(PedidoConexion p, std::shared_ptr<PaginaPrueba> pagina = nullptr) {
    if (!pagina) pagina = std::make_shared<PaginaPrueba>();
    return conectar_visor(*banco_->entorno, std::move(p), pagina->extremos(), piezas());
  }

  std::size_t hilos_ = 0, descriptores_ = 0;
  std::unique_ptr<BancoCuenta> banco_ = std::make_unique<BancoCuenta>("");
};

TEST_F(Conexion, PorDireccionDaLaSesionYElHolaDelVisor) {
  auto visto = std::make_shared<Visto>();
  {
    AnfitrionPrueba anfitrion(prueba::config_base(), corrida_que_mira(visto));
    auto pagina = std::make_shared<PaginaPrueba>();
    auto r = conectar(pedido(" 127.0.0.1:" + std::to_string(anfitrion.servicio->puerto) + "\u00a0", "123-456"), pagina);
    ASSERT_TRUE(r) << r.error().mensaje;
    EXPECT_EQ(sesion_json(*r).dump(),
              R"({"nombre":"anfitrión de prueba","ancho":640,"alto":480,"porServidor":false,"codec":"jpeg",)"
              R"("archivos":false,"ctrlAltSupr":false})");
    ASSERT_TRUE(prueba::esperar_que([&] {
      std::lock_guard l(visto->m);
      return visto->hola.has_value();
    }));
    {
      std::lock_guard l(visto->m);
      EXPECT_EQ(*visto->hola, (nucleo::msg::Hola{"caña", 3, 3, 11}));
    }
    ASSERT_TRUE(banco_->estado->sesion_visor.valor);

    // A second connect closes this session first: its page hears it.
    AnfitrionPrueba otro(prueba::config_base(), prueba::fabrica(prueba::CorridaPrueba::Modo::EsperaDetencion));
    auto segunda = std::make_shared<PaginaPrueba>();
    auto r2 = conectar(pedido("127.0.0.1:" + std::to_string(otro.servicio->puerto), "123 456"), segunda);
    ASSERT_TRUE(r2) << r2.error().mensaje;
    EXPECT_EQ(pagina->esperar_fin(), std::vector<std::string>{"\"Cerraste la sesión.\""});
    banco_->estado->sesion_visor.poner(nullptr);
    EXPECT_EQ(segunda->esperar_fin(), std::vector<std::string>{"\"Cerraste la sesión.\""});
  }
  sin_restos();
}

TEST_F(Conexion, CodigoEquivocadoNoDejaNada) {
  {
    AnfitrionPrueba anfitrion;
    auto pagina = std::make_shared<PaginaPrueba>();
    auto r = conectar(pedido("127.0.0.1:" + std::to_string(anfitrion.servicio->puerto), "111111"), pagina);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (FalloConexion{nucleo::FRASE_CODIGO_EQUIVOCADO}));
    EXPECT_FALSE(banco_->estado->sesion_visor.valor);
    std::lock_guard l(pagina->m);
    EXPECT_TRUE(pagina->fin.empty());  // the page never had this session
  }
  sin_restos();
}

TEST_F(Conexion, FallosAntesDeLaRed) {
  // ID without a server.
  auto r = conectar(pedido(" 123 456 789 ", "123456"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (FalloConexion{kFaltaServidor}));
  // Own machine, unattended, nothing typed and nothing remembered.
  banco_ = std::make_unique<BancoCuenta>("127.0.0.1:1");
  r = conectar(pedido("123456789", "", true));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (FalloConexion{kEscribeLaClave, false, true, false}));
  EXPECT_TRUE(banco_->transporte.peticiones().empty());
  // An address that is not found.
  r = conectar(pedido(":5000", "1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (FalloConexion{"No se encontró el equipo «:5000»."}));
  // A server nobody listens on.
  r = conectar(pedido("123456789", "123456"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mensaje,
            "No se pudo llegar al servidor de encuentro (127.0.0.1:1). Revisa tu conexión a internet o el servidor "
            "en Ajustes.");
  sin_restos();
}

TEST_F(Conexion, EmpresaSinTurnoPideTurnoPorIdYConectaPorDireccion) {
  banco_ = std::make_unique<BancoCuenta>("127.0.0.1:1", Empresa{"Acme", "g"});
  // No period; then a period whose credentials are missing (no account
  // base for this server): forgotten, as one the service closed.
  for (bool con_turno : {false, true}) {
    for (bool desatendido : {false, true}) {
      if (con_turno) {
        Turno t;
        t.token = "turno-1";
        banco_->estado->turno_actual.poner(t);
      }
      auto r = conectar(pedido("123456789", "123456", desatendido));
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), (FalloConexion{kEntraComoTecnico, false, false, true})) << con_turno << desatendido;
      EXPECT_FALSE(banco_->estado->turno_actual.copia()) << con_turno << desatendido;
    }
  }
  EXPECT_TRUE(banco_->transporte.peticiones().empty());
  {
    AnfitrionPrueba anfitrion;
    auto r = conectar(pedido("127.0.0.1:" + std::to_string(anfitrion.servicio->puerto), "123456"));
    ASSERT_TRUE(r) << r.error().mensaje;
  }
  sin_restos();
}

class PorId : public Conexion {
 protected:
  void SetUp() override {
    Conexion::SetUp();
    banco_ = std::make_unique<BancoCuenta>(servidor_->servidor());
  }
  void TearDown() override {
    banco_->estado->sesion_visor.poner(nullptr);
    anfitrion_.reset();
    servidor_.reset();
    sin_restos();
  }
  // wss, so the server text has an account base (and passes are sent).
  prueba::Certificados certificados_ = prueba::crear_certificados("localhost");
  prueba::ConfianzaPrueba confianza_{certificados_.ca};
  std::unique_ptr<ServidorEncuentro> servidor_ =
      std::make_unique<ServidorEncuentro>(prueba::OpcionesServidor::seguro(certificados_));
  std::optional<AnfitrionPrueba> anfitrion_;
};

TEST_F(PorId, AtendidaPorElReleConElPaseDeLaCuenta) {
  anfitrion_.emplace(config_por_id(*servidor_, std::nullopt));
  registrar(*servidor_, *anfitrion_);
  banco_->estado->pase_cuenta.poner(Pase{"pase-1", banco_->ahora + 3600});
  auto r = conectar(pedido("987 654 321", "123 456"));
  ASSERT_TRUE(r) << r.error().mensaje;
  EXPECT_TRUE(r->por_servidor);
  EXPECT_EQ(llamadas(*servidor_), std::vector<std::string>{"VURNO/4 LLAMAR 987654321 pase-1"});
}

TEST_F(PorId, ClaveRecordadaRechazadaSeBorraYLaNuevaSeGuarda) {
  anfitrion_.emplace(config_por_id(*servidor_, std::string("la  buena")));
  registrar(*servidor_, *anfitrion_);
  banco_->llavero.poner(clave_recordada(kIdAnfitrion), "vieja");
  auto r = conectar(pedido("987654321", "", true));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().clave);
  EXPECT_EQ(r.error().mensaje, nucleo::FRASE_CLAVE_EQUIVOCADA);
  EXPECT_FALSE(banco_->llavero.valor(clave_recordada(kIdAnfitrion)));
  ASSERT_TRUE(anfitrion_->libre());

  // Its spaces are kept: an unattended password is used as typed.
  r = conectar(pedido("987654321", "la  buena", true, true));
  ASSERT_TRUE(r) << r.error().mensaje;
  EXPECT_EQ(banco_->llavero.valor(clave_recordada(kIdAnfitrion)), "la  buena");
  EXPECT_EQ(llamadas(*servidor_).back(), "VURNO/4 LLAMAR 987654321 - desatendido");
}

TEST_F(PorId, PaseRechazadoPorElServidorSeOlvida) {
  servidor_->agregar_conducta(prueba::Conducta("LLAMAR").contestar("CUENTA Tu sesión venció."));
  banco_->estado->pase_cuenta.poner(Pase{"pase-1", banco_->ahora + 3600});
  auto r = conectar(pedido("987654321", "123456"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (FalloConexion{"Tu sesión venció.", true, false, false}));
  EXPECT_FALSE(banco_->estado->pase_cuenta.copia());
}

TEST_F(PorId, PaseQueNoEsUnaPalabraNoSeMandaNunca) {
  banco_->estado->pase_cuenta.poner(Pase{"pase con espacio", banco_->ahora + 3600});
  auto r = conectar(pedido("987654321", "123456"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mensaje, std::string("mensaje inválido: ") + encuentro::kPaseInvalido);
  EXPECT_TRUE(llamadas(*servidor_).empty());
}

// A company machine during a work period: the cached technician pass is
// used while more than 60 s remain, and asked for again at 60.
TEST_F(PorId, PaseDeTecnicoA61YA60Segundos) {
  banco_ = std::make_unique<BancoCuenta>(servidor_->servidor(), Empresa{"Acme", "g"});
  servidor_->agregar_conducta(prueba::Conducta("LLAMAR").contestar("ERROR Ese equipo no está en línea."));
  auto base = base_cuentas(*banco_->estado);
  ASSERT_TRUE(base);
  banco_->llavero.poner(clave_equipo(*base), "credencial");
  for (std::uint64_t resto : {61, 60}) {
    Turno t;
    t.token = "turno-1";
    t.pase = Pase{"pase-viejo", banco_->ahora + resto};
    banco_->estado->turno_actual.poner(t);
    banco_->transporte.responder(200, R"({"pase":"pase-nuevo","vence":1700009999})");
    auto r = conectar(pedido("987654321", "123456"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (FalloConexion{"Ese equipo no está en línea."}));
  }
  auto vistas = banco_->transporte.peticiones();
  ASSERT_EQ(vistas.size(), 1u);
  EXPECT_EQ(vistas[0].url, *base + "/turno/pase");
  EXPECT_EQ(vistas[0].turno, "turno-1");
  EXPECT_EQ(llamadas(*servidor_), (std::vector<std::string>{"VURNO/4 LLAMAR 987654321 pase-viejo",
                                                             "VURNO/4 LLAMAR 987654321 pase-nuevo"}));
  EXPECT_EQ(banco_->estado->turno_actual.copia()->pase, (Pase{"pase-nuevo", 1700009999}));
}

}  // namespace
}  // namespace app
