// Log-in and work periods end to end: the account double over real
// libcurl, credentials in a real gnome-keyring on a private bus, the real
// settings file.
#include <gtest/gtest.h>

#include <future>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/falsos_estado.hpp"
#include "apoyo/llavero_prueba.hpp"
#include "apoyo/modelo_cuentas.hpp"
#include "apoyo/servicio_cuentas.hpp"
#include "cuenta/acceso.hpp"
#include "cuenta/turno.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Joins the real state, keyring client and curl transport to the account double, with fakes just
// for the shutdown and the event emitter. The declaration order matters: modelo_ is built from
// servicio_, and entorno_, built from the members above it, comes last so that it is destroyed
// first.
class Flujo : public ::testing::Test {
 protected:
  void SetUp() override {
    demonio_ = prueba::llavero_del_proceso();
    ASSERT_TRUE(demonio_);
    app::AjustesLeidos a;
    a.identidad.id = 123456789;
    a.servidor = servicio_.servidor();
    estado_ = std::make_unique<app::Estado>(carpeta_ / "ajustes.json",
                                            std::make_shared<nucleo::CodigoCompartido>("123456"), std::move(a), false,
                                            false);
    app::OpcionesTransporte o;
    o.tiempos = {5000ms, 10000ms};
    o.ca_prueba = servicio_.ca();
    // Reports every environment variable as unset, so proxy settings on the machine running the
    // tests cannot divert the requests.
    o.entorno = [](const char*) { return std::optional<std::string>(); };
    transporte_ = std::make_unique<app::TransporteCurl>(o);
    entorno_ = std::make_unique<app::EntornoCuenta>(
        app::EntornoCuenta{*estado_, llavero_, *transporte_, apagado_, emisor_});
    entorno_->nombre_equipo = [] { return "mesa"; };
  }
  // GoogleTest runs this even when SetUp stops at a failed assertion, so it uses only llavero_ and
  // servicio_, which exist without SetUp.
  void TearDown() override {
    // Each test leaves the keyring as it found it.
    for (const auto& clave : {base(), app::clave_equipo(base())}) llavero_.borrar(clave);
  }
  std::string base() const { return servicio_.base(); }
  std::string ajustes() const { return prueba::leer_archivo(carpeta_ / "ajustes.json"); }

  // Borrowed from the helper; the fixture does not delete it.
  prueba::DemonioLlavero* demonio_ = nullptr;
  prueba::ServicioCuentas servicio_;
  prueba::ModeloCuentas modelo_{servicio_};
  prueba::CarpetaTemporal carpeta_;
  std::unique_ptr<app::Estado> estado_;
  app::LlaveroSistema llavero_;
  std::unique_ptr<app::TransporteCurl> transporte_;
  prueba::ApagadoFalso apagado_;
  prueba::EmisorFalso emisor_;
  std::unique_ptr<app::EntornoCuenta> entorno_;
};

// The same code is used twice: refusing the terms returns a step without creating the account or
// using up the code, so accepting them can finish with it.
TEST_F(Flujo, CuentaNuevaConTerminos) {
  EXPECT_EQ(app::pedir_codigo(*entorno_, " nueva@x.org "), std::string("Te mandamos un código a nueva@x.org."));
  auto codigo = modelo_.codigo_enviado("nueva@x.org");
  ASSERT_TRUE(codigo);
  EXPECT_EQ(app::elegir_clave(*entorno_, "nueva@x.org", *codigo, "clave nueva", std::nullopt, false, false),
            std::string(R"({"paso":"terminos"})"));
  EXPECT_FALSE(estado_->cuenta.copia());
  EXPECT_EQ(app::elegir_clave(*entorno_, "nueva@x.org", *codigo, "clave nueva", std::nullopt, true, true),
            std::string(R"({"paso":"listo","cuenta":{"correo":"nueva@x.org","fundador":false}})"));
  EXPECT_EQ(modelo_.clave_de("nueva@x.org"), "clave nueva");
  // Looked up through the daemon helper and not the client under test, so a client that merely
  // remembered the value would not pass.
  EXPECT_EQ(demonio_->buscar(base()), modelo_.credenciales().back());
  EXPECT_NE(ajustes().find("\"correo\": \"nueva@x.org\""), std::string::npos);
  // Nothing secret in the settings file.
  EXPECT_EQ(ajustes().find(modelo_.credenciales().back()), std::string::npos);
  EXPECT_EQ(ajustes().find("clave nueva"), std::string::npos);
}

// Follows one account through the factor step, the log-in, the pass and the log-out, after which
// no credential is left to ask for a pass with.
TEST_F(Flujo, EntrarConSegundoFactorYPase) {
  modelo_.agregar_cuenta({"ana@x.org", "secreta", true, "246810", false});
  // Far enough ahead for the second pass call to be served from the cache; it also exceeds
  // 2'147'483'647, so a signed 32-bit expiry could not hold it.
  modelo_.vencimiento_de_pases(4'000'000'000);
  EXPECT_EQ(app::entrar(*entorno_, "ana@x.org", "secreta", std::nullopt),
            std::string(R"({"paso":"factor","mensaje":"Escribe el código de tu app de autenticación."})"));
  // Being asked for the second factor is not yet a log-in, so nothing may be stored.
  EXPECT_FALSE(demonio_->buscar(base()));
  EXPECT_EQ(app::entrar(*entorno_, "ana@x.org", "secreta", "246810"),
            std::string(R"({"paso":"listo","cuenta":{"correo":"ana@x.org","fundador":true}})"));
  EXPECT_EQ(demonio_->buscar(base()), modelo_.credenciales().back());

  auto pase = app::pase_de_cuenta(*entorno_);
  ASSERT_TRUE(pase);
  EXPECT_EQ(app::pase_de_cuenta(*entorno_), pase);  // cached
  EXPECT_EQ(estado_->pase_cuenta.copia()->vence, 4'000'000'000u);

  auto equipo = app::salir(*entorno_);
  ASSERT_TRUE(equipo);
  EXPECT_FALSE(equipo->cuenta);
  EXPECT_FALSE(demonio_->buscar(base()));
  EXPECT_FALSE(app::pase_de_cuenta(*entorno_));
}

// A pass request refused while the user logs in again: the refusal is for
// the old credential, so the new log-in stays.
TEST_F(Flujo, RechazoDelPaseNoBorraUnaEntradaNueva) {
  modelo_.agregar_cuenta({"ana@x.org", "secreta", false, std::nullopt, false});
  ASSERT_TRUE(app::entrar(*entorno_, "ana@x.org", "secreta", std::nullopt));
  const std::string vieja = modelo_.credenciales().back();
  servicio_.guion("POST", "/pase", prueba::Respuesta::json(401, json::object()));
  // Only the pass request is held back; the second log-in uses another path and can complete
  // meanwhile.
  servicio_.retener("POST", "/pase");
  auto pedido = std::async(std::launch::async, [&] { return app::pase_de_cuenta(*entorno_); });
  // The first log-in is request 1 and the held pass request is 2. Waiting for both guarantees that
  // the old credential has been sent before it is replaced.
  ASSERT_TRUE(servicio_.esperar_peticiones(2));
  ASSERT_TRUE(app::entrar(*entorno_, "ana@x.org", "secreta", std::nullopt));
  const std::string nueva = modelo_.credenciales().back();
  // If both log-ins gave the same credential, the check below could not tell which one survived.
  ASSERT_NE(nueva, vieja);
  // Has to come before pedido.get(), which waits for the held answer. The 401 then arrives with
  // the new credential already stored, so only an entry still equal to the one sent may be
  // deleted.
  servicio_.soltar();
  EXPECT_FALSE(pedido.get());
  EXPECT_EQ(demonio_->buscar(base()), nueva);
  EXPECT_EQ(estado_->cuenta.copia(), (app::Cuenta{"ana@x.org", false}));
}

// Opening a work period needs the company in the state and the device credential in the keyring,
// so both are planted first.
TEST_F(Flujo, TurnoDeTecnico) {
  estado_->empresa.poner(app::Empresa{"Acme", std::nullopt});
  ASSERT_TRUE(llavero_.guardar(app::clave_equipo(base()), "dev-1"));
  modelo_.agregar_equipo_de_empresa("dev-1", "Acme");
  modelo_.agregar_tecnico({"t@acme.com", "pw", "soporte", "Acme", 1'800'000'000, std::nullopt});
  // The second entry has the id given to this machine in SetUp, and it must be missing from the
  // list below. The other id is shown in groups of three: 987654321 becomes "987 654 321".
  modelo_.equipos_de_empresa("Acme", json::parse(R"([{"id":987654321,"nombre":"Caja 1","grupo":"Tiendas"},
                                                      {"id":123456789,"nombre":"Yo"}])"));
  auto abierto = app::abrir_turno(*entorno_, "t@acme.com", "pw", std::nullopt);
  ASSERT_TRUE(abierto) << abierto.error();
  EXPECT_EQ(json::parse(*abierto)["equipo"]["tecnico"],
            json::parse(R"({"correo":"t@acme.com","rol":"soporte","empresa":"Acme","vence":1800000000})"));
  auto equipos = app::equipos_propios(*entorno_);
  ASSERT_TRUE(equipos);
  EXPECT_EQ(*equipos, (std::vector<app::EquipoPropio>{{"987 654 321", "Caja 1", "", false, "Tiendas"}}));
  const auto token = estado_->turno_actual.copia()->token;
  EXPECT_EQ(modelo_.turnos_abiertos(), std::set<std::string>{token});
  // Closing acts on both sides: the service no longer has the token open and the local state
  // forgets it.
  app::cerrar_turno(*entorno_);
  EXPECT_TRUE(modelo_.turnos_abiertos().empty());
  EXPECT_FALSE(estado_->turno_actual.copia());
}

// The console closes a period while its list is being fetched, and the
// technician opens a new one meanwhile: only the refused one is forgotten.
TEST_F(Flujo, TurnoCerradoNoBorraUnTurnoNuevo) {
  estado_->empresa.poner(app::Empresa{"Acme", std::nullopt});
  ASSERT_TRUE(llavero_.guardar(app::clave_equipo(base()), "dev-1"));
  modelo_.agregar_equipo_de_empresa("dev-1", "Acme");
  modelo_.agregar_tecnico({"t@acme.com", "pw", "", "Acme", 0, std::nullopt});
  ASSERT_TRUE(app::abrir_turno(*entorno_, "t@acme.com", "pw", std::nullopt));
  const auto primero = estado_->turno_actual.copia()->token;
  // Closed in the model alone, so the app still holds the token and learns of the closing from the
  // refusal.
  modelo_.cerrar_turno(primero);
  servicio_.retener("GET", "/turno/equipos");
  auto lista = std::async(std::launch::async, [&] { return app::equipos_propios(*entorno_); });
  // Opening the period was request 1 and the list is 2, so the old token is already on its way
  // when the new period opens.
  ASSERT_TRUE(servicio_.esperar_peticiones(2));
  ASSERT_TRUE(app::abrir_turno(*entorno_, "t@acme.com", "pw", std::nullopt));
  servicio_.soltar();
  auto r = lista.get();
  ASSERT_TRUE(r);
  // A closed period counts as success with an empty list; the user learns about it through the
  // event.
  EXPECT_TRUE(r->empty());
  auto turno = estado_->turno_actual.copia();
  ASSERT_TRUE(turno);
  EXPECT_NE(turno->token, primero);
  ASSERT_EQ(emisor_.eventos().size(), 1u);
  // The payload is JSON text, so the sentence carries its own quotation marks.
  EXPECT_EQ(emisor_.eventos()[0], (std::pair<std::string, std::string>{"turno-cerrado", "\"Tu turno terminó en la consola.\""}));
}

}  // namespace
