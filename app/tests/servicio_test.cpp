#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "anfitrion/equipo.hpp"
#include "apoyo/anfitrion.hpp"
#include "apoyo/banco_servicio.hpp"
#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/estado.hpp"
#include "apoyo/falsos_cuenta.hpp"
#include "apoyo/servicio_cuentas.hpp"
#include "anfitrion/hmac.hpp"
#include "anfitrion/sesion.hpp"
#include "apoyo/red_local.hpp"
#include "cuenta/error.hpp"
#include "texto/hex.hpp"
#include "cuenta/llavero.hpp"
#include "estado/ajustes.hpp"
#include "lib/servidor.hpp"
#include "texto/espacios.hpp"
#include "servicio/desatendido.hpp"
#include "servicio/servicio.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace suceso = nucleo::suceso;
using prueba::Respuesta;

using prueba::Banco;
using prueba::emitido;

TEST(Compartir, ComoUnUsuarioNuevo) {
  Banco b;
  const auto hilos_antes = prueba::contar_hilos();
  auto equipo = app::compartir(b.aplicacion, *b.estado, true);
  ASSERT_TRUE(equipo) << equipo.error();
  EXPECT_TRUE(equipo->compartiendo);
  EXPECT_EQ(equipo->codigo, "004217");
  EXPECT_EQ(app::estado_equipo(*b.estado).compartiendo, true);

  const std::string viejo = equipo->codigo;
  const std::string nuevo = app::renovar_codigo(*b.estado);
  EXPECT_EQ(app::estado_equipo(*b.estado).codigo, nuevo);
  EXPECT_EQ(nuevo.size(), 6u);
  if (nuevo != viejo) {
    prueba::Visor tarde(prueba::conectar_local(b.puerto()));
    auto r = tarde.entrar(viejo);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), nucleo::ErrorNucleo::rechazado("El código no es el que muestra ese equipo."));
    ASSERT_TRUE(prueba::esperar_que([&] { return !b.anfitrion()->ocupado; }));
  }

  prueba::Visor visor(prueba::conectar_local(b.puerto()));
  auto bienvenida = visor.entrar(nuevo);
  ASSERT_TRUE(bienvenida) << nucleo::mostrar_error_nucleo(bienvenida.error());
  EXPECT_EQ(*bienvenida, prueba::BIENVENIDA_PRUEBA);
  // The session is under way once the host says so.
  ASSERT_TRUE(prueba::esperar_que([&] {
    for (const auto& c : prueba::cargas(*b.emisor))
      if (c.rfind(R"({"tipo":"conectado","visor":"portátil")", 0) == 0) return true;
    return false;
  }));
  EXPECT_EQ(b.aplicacion.carpeta_descargas().value() / "Brelm Vurno", *b.anfitrion()->config.carpeta_recibidos);

  auto apagado = app::compartir(b.aplicacion, *b.estado, false);
  ASSERT_TRUE(apagado);
  EXPECT_FALSE(apagado->compartiendo);
  EXPECT_TRUE(emitido(*b.emisor, R"({"tipo":"desconectado","visor":"portátil","motivo":"Dejaste de compartir la pantalla."})"))
      << testing::PrintToString(prueba::cargas(*b.emisor));
  auto adios = visor.leer();
  ASSERT_TRUE(adios) << nucleo::mostrar_error_nucleo(adios.error());
  EXPECT_EQ(*adios, nucleo::Mensaje(nucleo::msg::Adios{}));
  EXPECT_EQ(prueba::contar_hilos(), hilos_antes) << "listener and session joined";
  auto nombres = prueba::nombres_de_hilos();
  EXPECT_EQ(std::count(nombres.begin(), nombres.end(), "vurno-red-local"), 0);
}

TEST(Compartir, DosVecesYPuertoOcupado) {
  Banco b;
  auto una = app::compartir(b.aplicacion, *b.estado, true);
  ASSERT_TRUE(una);
  auto puerto = b.puerto();
  auto otra = app::compartir(b.aplicacion, *b.estado, true);
  ASSERT_TRUE(otra);
  EXPECT_EQ(app::escribir_estado_equipo(*una), app::escribir_estado_equipo(*otra));
  EXPECT_EQ(b.puerto(), puerto) << "the same service";
  ASSERT_TRUE(app::compartir(b.aplicacion, *b.estado, false));
  auto de_nuevo = app::compartir(b.aplicacion, *b.estado, false);
  ASSERT_TRUE(de_nuevo);
  EXPECT_FALSE(de_nuevo->compartiendo);

  // Another program listens on the port.
  nucleo::Descriptor otro(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  socklen_t largo = sizeof dir;
  ASSERT_EQ(::bind(otro.fd(), reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
  ASSERT_EQ(::listen(otro.fd(), 1), 0);
  ::getsockname(otro.fd(), reinterpret_cast<sockaddr*>(&dir), &largo);
  b.aplicacion.puerto = ntohs(dir.sin_port);
  const auto hilos_antes = prueba::contar_hilos();
  auto ocupado = app::compartir(b.aplicacion, *b.estado, true);
  ASSERT_FALSE(ocupado);
  EXPECT_EQ(ocupado.error(), "Otro programa está usando el puerto 47800. Ciérralo y vuelve a intentar.");
  EXPECT_FALSE(app::estado_equipo(*b.estado).compartiendo);
  EXPECT_EQ(prueba::contar_hilos(), hilos_antes);
}

TEST(GuardarServidor, CuentasYPasesSegunLaBase) {
  struct Caso {
    const char* antes;
    const char* despues;
    bool se_vacian;
  };
  const Caso casos[] = {
      {"example.org", "example.org:9000", true},
      {"example.org:9000", "example.org:9001", false},
      {"", "example.org", true},
      {"example.org", "  example.org  ", false},
      {"example.org", "otro.example.org", true},
  };
  for (const auto& c : casos) {
    Banco b(c.antes);
    b.estado->cuenta.poner(app::Cuenta{"ana@example.org", true});
    b.estado->pase_cuenta.poner(app::Pase{"pc", 1});
    b.estado->pase_equipo.poner(app::Pase{"pe", 1});
    auto r = app::guardar_servidor(b.aplicacion, *b.estado, c.despues);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->servidor, std::string(nucleo::recortar_espacios(c.despues))) << c.despues;
    EXPECT_EQ(b.estado->cuenta.copia().has_value(), !c.se_vacian) << c.antes << " -> " << c.despues;
    EXPECT_EQ(b.estado->pase_cuenta.copia().has_value(), !c.se_vacian) << c.despues;
    EXPECT_EQ(b.estado->pase_equipo.copia().has_value(), !c.se_vacian) << c.despues;
    auto archivo = b.archivo();
    ASSERT_TRUE(archivo) << "always saved";
    EXPECT_EQ(archivo->servidor, r->servidor);
    EXPECT_FALSE(r->compartiendo) << "nothing starts when nothing ran";
  }
}

TEST(GuardarServidor, UnTextoQueNoEsSoloUnServidorNoSeGuarda) {
  const std::pair<std::string, const char*> casos[] = {
      {"evil.example/987654321-123456", app::FRASE_SERVIDOR_CON_RUTA},
      {" wss://evil.example/cuenta ", app::FRASE_SERVIDOR_CON_RUTA},
      {"evil.example?a", app::FRASE_SERVIDOR_CON_RUTA},
      {"evil.example#a", app::FRASE_SERVIDOR_CON_RUTA},
      {"yo@evil.example", app::FRASE_SERVIDOR_CON_RUTA},
      {std::string(encuentro::kLargoMaximoServidor + 1, 'a'), app::FRASE_SERVIDOR_LARGO},
  };
  for (const auto& [texto, frase] : casos) {
    Banco b("vurno.example");
    ASSERT_TRUE(app::compartir(b.aplicacion, *b.estado, true));
    auto antes = b.anfitrion();
    b.estado->pase_cuenta.poner(app::Pase{"pc", 1});
    auto r = app::guardar_servidor(b.aplicacion, *b.estado, texto);
    ASSERT_FALSE(r) << texto;
    EXPECT_EQ(r.error(), frase) << texto;
    EXPECT_EQ(b.estado->servidor.copia(), "vurno.example") << texto;
    EXPECT_TRUE(b.estado->pase_cuenta.copia()) << "nothing forgotten";
    auto archivo = b.archivo();
    EXPECT_TRUE(!archivo || archivo->servidor == "vurno.example") << "nothing saved";
    EXPECT_EQ(b.anfitrion(), antes) << "nothing restarted";
  }
}

TEST(GuardarServidor, ElMismoTextoReiniciaConElMismoCodigo) {
  Banco b;
  ASSERT_TRUE(app::compartir(b.aplicacion, *b.estado, true));
  auto antes = b.anfitrion();
  antes->fallos_codigo = 3;
  auto r = app::guardar_servidor(b.aplicacion, *b.estado, "");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->compartiendo);
  auto despues = b.anfitrion();
  EXPECT_NE(despues, antes) << "a new record";
  EXPECT_EQ(despues->fallos_codigo, 0u);
  EXPECT_EQ(despues->codigo, b.estado->codigo) << "the same code object";
  EXPECT_TRUE(antes->detenido);
}

TEST(CarpetaRecibidos, Tabla) {
  struct Caso {
    std::optional<fs::path> descargas;
    std::optional<std::string> tmpdir;
    fs::path esperada;
  };
  const Caso casos[] = {
      {fs::path("/home/ana/Descargas"), std::string("/var/tmp"), "/home/ana/Descargas/Brelm Vurno"},
      {std::nullopt, std::string("/var/tmp"), "/var/tmp/Brelm Vurno"},
      {std::nullopt, std::string(""), "/tmp/Brelm Vurno"},
      {std::nullopt, std::nullopt, "/tmp/Brelm Vurno"},
      {fs::path(""), std::nullopt, "/tmp/Brelm Vurno"},
  };
  for (const auto& c : casos) {
    app::Aplicacion a;
    a.carpeta_descargas = [&] { return c.descargas; };
    a.entorno = [&](const char* nombre) { return std::string(nombre) == "TMPDIR" ? c.tmpdir : std::nullopt; };
    EXPECT_EQ(app::carpeta_recibidos(a), c.esperada);
  }
}

// ------------------------------------------------ the account double

app::OpcionesTransporte opciones(const prueba::ServicioCuentas& s) {
  app::OpcionesTransporte o;
  o.tiempos = {2000ms, 5000ms};
  o.ca_prueba = s.ca();
  o.entorno = [](const char*) { return std::nullopt; };
  return o;
}

struct BancoCuentas {
  prueba::ServicioCuentas cuentas;
  Banco b{cuentas.servidor(), std::make_shared<app::TransporteCurl>(opciones(cuentas))};
  std::string base = cuentas.base();
  // The last request of a route: a running service may ask a pass at any moment.
  prueba::PeticionVista ultima(const std::string& metodo, const std::string& ruta) {
    auto todas = cuentas.peticiones();
    auto i = std::find_if(todas.rbegin(), todas.rend(),
                          [&](const auto& p) { return p.metodo == metodo && p.ruta == "/api" + ruta; });
    EXPECT_NE(i, todas.rend()) << metodo << " " << ruta;
    return i == todas.rend() ? prueba::PeticionVista{} : *i;
  }
  std::size_t pedidos(const std::string& metodo, const std::string& ruta) {
    auto todas = cuentas.peticiones();
    return std::count_if(todas.begin(), todas.end(),
                         [&](const auto& p) { return p.metodo == metodo && p.ruta == "/api" + ruta; });
  }
};

TEST(ProveerPase, CacheRenovacionYEmpresaCambiada) {
  BancoCuentas c;
  auto& b = c.b;
  b.llavero->poner(app::clave_equipo(c.base), "cred-1");
  b.estado->empresa.poner(app::Empresa{"Acme", std::nullopt});
  const auto ahora = b.ahora.load();
  c.cuentas.guion("POST", "/pase",
                  Respuesta::json(200, {{"pase", "p1"}, {"vence", ahora + 601}, {"empresa", {{"nombre", "Acme"}, {"grupo", "Ventas"}}}}));
  EXPECT_EQ(app::proveer_pase(b.aplicacion, *b.estado, true), "p1");
  auto vista = c.cuentas.peticiones().back();
  EXPECT_EQ(vista.portador(), "cred-1");
  EXPECT_EQ(vista.cuerpo, "{}");
  EXPECT_EQ(b.estado->empresa.copia(), (app::Empresa{"Acme", "Ventas"}));
  ASSERT_TRUE(b.archivo());
  EXPECT_EQ(b.archivo()->empresa, (app::Empresa{"Acme", "Ventas"})) << "a changed company is saved";

  // now + 601: reused; now + 600: renewed.
  EXPECT_EQ(app::proveer_pase(b.aplicacion, *b.estado, true), "p1");
  EXPECT_EQ(c.pedidos("POST", "/pase"), 1u);
  b.ahora += 1;
  c.cuentas.guion("POST", "/pase", Respuesta::json(200, {{"pase", "p2"}, {"vence", ahora + 5000}}));
  EXPECT_EQ(app::proveer_pase(b.aplicacion, *b.estado, true), "p2");
  EXPECT_EQ(c.pedidos("POST", "/pase"), 2u);
  EXPECT_EQ(b.estado->empresa.copia(), (app::Empresa{"Acme", "Ventas"})) << "no company in the reply keeps it";

  // A reply without the pass changes nothing.
  b.estado->pase_equipo.poner(std::nullopt);
  c.cuentas.guion("POST", "/pase", Respuesta::json(200, {{"pase", "p3"}}));
  EXPECT_EQ(app::proveer_pase(b.aplicacion, *b.estado, true), std::nullopt);
  EXPECT_EQ(b.estado->pase_equipo.copia(), std::nullopt);

  // An own machine asks the account's pass, with the account credential.
  b.llavero->poner(c.base, "cuenta-cred");
  c.cuentas.guion("POST", "/pase",
                  Respuesta::json(200, {{"pase", "pc"}, {"vence", ahora + 5000},
                                        {"cuenta", {{"correo", "ana@example.org"}, {"fundador", false}}}}));
  EXPECT_EQ(app::proveer_pase(b.aplicacion, *b.estado, false), "pc");
  EXPECT_EQ(c.ultima("POST", "/pase").portador(), "cuenta-cred");
  EXPECT_EQ(b.estado->pase_cuenta.copia(), (app::Pase{"pc", ahora + 5000}));
}

TEST(ProveerPase, Un401BorraLaInscripcionSalvoSiHayOtra) {
  BancoCuentas c;
  auto& b = c.b;
  auto preparar = [&] {
    b.llavero->poner(app::clave_equipo(c.base), "cred-1");
    b.llavero->poner(app::clave_secreto(c.base), "00112233445566778899aabbccddeeff");
    b.llavero->poner("desatendido", "clave-propia");
    b.estado->empresa.poner(app::Empresa{"Acme", std::nullopt});
    b.estado->desatendido.poner(true);
    b.estado->turno_actual.poner(app::Turno{"t", "tec@acme.example", "", "Acme", 0, {}});
  };
  // Started before the enrolment, so its own registration asks no pass.
  ASSERT_TRUE(app::compartir(b.aplicacion, *b.estado, true));
  auto anfitrion = b.anfitrion();
  preparar();
  c.cuentas.guion("POST", "/pase", Respuesta::json(401, {{"message", "No."}}));
  EXPECT_EQ(app::proveer_pase(b.aplicacion, *b.estado, true), std::nullopt);
  EXPECT_EQ(b.llavero->todo().size(), 0u) << "equipo:, secreto: and desatendido deleted";
  EXPECT_EQ(b.estado->empresa.copia(), std::nullopt);
  EXPECT_EQ(b.estado->turno_actual.copia(), std::nullopt);
  EXPECT_FALSE(b.estado->desatendido.copia());
  ASSERT_TRUE(b.archivo());
  EXPECT_FALSE(b.archivo()->desatendido);
  EXPECT_EQ(b.anfitrion(), anfitrion) << "the service runs on, not restarted";
  EXPECT_FALSE(anfitrion->detenido);

  // A stale refusal: the keyring now holds a newer enrolment's credential.
  preparar();
  c.cuentas.manejar("POST", "/pase", [&](const prueba::PeticionVista&) {
    b.llavero->poner(app::clave_equipo(c.base), "cred-2");
    return Respuesta::json(401, {{"message", "No."}});
  });
  EXPECT_EQ(app::proveer_pase(b.aplicacion, *b.estado, true), std::nullopt);
  EXPECT_EQ(b.llavero->valor(app::clave_equipo(c.base)), "cred-2");
  EXPECT_TRUE(b.llavero->valor(app::clave_secreto(c.base)));
  EXPECT_TRUE(b.estado->empresa.copia());
  EXPECT_TRUE(b.estado->desatendido.copia());
}

// The registration thread asks the device pass; the account service never
// answers. Stopping the service aborts the request instead of waiting on it.
TEST(ProveerPase, DejarDeCompartirNoEsperaAlServicioCallado) {
  BancoCuentas c;
  auto& b = c.b;
  b.llavero->poner(app::clave_equipo(c.base), "cred-1");
  b.llavero->poner(app::clave_secreto(c.base), std::string(32, 'a'));
  b.estado->empresa.poner(app::Empresa{"Acme", std::nullopt});
  b.estado->desatendido.poner(true);
  c.cuentas.retener();
  ASSERT_TRUE(app::compartir(b.aplicacion, *b.estado, true));
  ASSERT_TRUE(prueba::esperar_que([&] { return c.pedidos("POST", "/pase") == 1; })) << "vurno-encuentro asked";
  auto apagado = app::compartir(b.aplicacion, *b.estado, false);
  ASSERT_TRUE(apagado);
  EXPECT_FALSE(apagado->compartiendo);
  EXPECT_EQ(b.estado->pase_equipo.copia(), std::nullopt);
  auto nombres = prueba::nombres_de_hilos();
  EXPECT_EQ(std::count(nombres.begin(), nombres.end(), "vurno-encuentro"), 0);
  EXPECT_EQ(std::count(nombres.begin(), nombres.end(), "vurno-red-local"), 0);
  c.cuentas.soltar();
}

TEST(Desatendido, ParteDelServicioSegunLlaveroYEmpresa) {
  BancoCuentas c;
  auto& b = c.b;
  struct Caso {
    const char* nombre;
    bool empresa;
    std::optional<std::string> desatendido, secreto;
    std::optional<Respuesta> respuesta;  // of GET /equipo/secreto
    bool con_clave, con_llave;
  };
  const std::string hex15(30, 'a'), hex16 = " " + std::string(32, 'b') + "\n";
  const Caso casos[] = {
      {"propio sin entrada", false, std::nullopt, std::nullopt, std::nullopt, false, false},
      {"propio con clave", false, "mi-clave-larga", std::nullopt, std::nullopt, true, false},
      {"empresa, 15 bytes", true, std::nullopt, hex15, std::nullopt, false, false},
      {"empresa, 16 bytes", true, std::nullopt, hex16, std::nullopt, false, true},
      {"empresa sin secreto", true, std::nullopt, std::nullopt,
       Respuesta::json(200, {{"secreto", std::string(32, 'c')}}), false, true},
      {"empresa, GET 500", true, std::nullopt, std::nullopt, Respuesta::json(500, {{"message", "x"}}), false, false},
  };
  for (const auto& caso : casos) {
    for (const auto& [k, v] : b.llavero->todo()) b.llavero->borrar(k);
    b.llavero->poner(app::clave_equipo(c.base), "cred-1");
    if (caso.desatendido) b.llavero->poner("desatendido", *caso.desatendido);
    if (caso.secreto) b.llavero->poner(app::clave_secreto(c.base), *caso.secreto);
    if (caso.respuesta) c.cuentas.guion("GET", "/equipo/secreto", *caso.respuesta);
    b.estado->empresa.poner(caso.empresa ? std::optional(app::Empresa{"Acme", std::nullopt}) : std::nullopt);
    b.estado->desatendido.poner(true);
    const auto gets = c.pedidos("GET", "/equipo/secreto");
    auto servicio = app::iniciar_servicio(b.aplicacion, *b.estado);
    ASSERT_TRUE(servicio) << servicio.error();
    const auto& parte = servicio->servicio.estado->config.desatendido;
    EXPECT_EQ(parte && parte->usable(), caso.con_clave || caso.con_llave) << caso.nombre;
    if (parte && caso.con_clave) {
      EXPECT_EQ(parte->clave, *caso.desatendido) << caso.nombre;
    }
    if (parte && caso.con_llave) {
      EXPECT_EQ(parte->llave_boleto->size(), 16u) << caso.nombre;
    }
    EXPECT_EQ(c.pedidos("GET", "/equipo/secreto") - gets, caso.respuesta ? 1u : 0u) << caso.nombre;
    if (caso.respuesta && caso.con_llave) {
      EXPECT_EQ(b.llavero->valor(app::clave_secreto(c.base)), std::string(32, 'c')) << "stored";
      EXPECT_EQ(c.ultima("GET", "/equipo/secreto").portador(), "cred-1");
    }
  }
}

TEST(Desatendido, ApagarBorraYReiniciaSinEl) {
  BancoCuentas c;
  auto& b = c.b;
  b.llavero->poner(c.base, "cuenta-cred");
  b.llavero->poner("desatendido", "mi-clave-larga");
  b.estado->desatendido.poner(true);
  b.estado->pase_cuenta.poner(app::Pase{"pc", 1});
  ASSERT_TRUE(app::compartir(b.aplicacion, *b.estado, true));
  ASSERT_TRUE(b.anfitrion()->config.desatendido);
  c.cuentas.guion("DELETE", "/desatendido", Respuesta::json(500, {{"message", "Caído."}}));
  auto r = app::desactivar_desatendido(b.aplicacion, *b.estado);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->desatendido);
  auto del = c.ultima("DELETE", "/desatendido");
  EXPECT_EQ(del.metodo, "DELETE");
  EXPECT_EQ(del.portador(), "cuenta-cred");
  EXPECT_EQ(del.cabecera("Accept"), std::nullopt);
  EXPECT_EQ(b.llavero->valor("desatendido"), std::nullopt);
  EXPECT_EQ(b.estado->pase_cuenta.copia(), std::nullopt);
  EXPECT_EQ(b.inicio->estado, 0);
  ASSERT_TRUE(b.archivo());
  EXPECT_FALSE(b.archivo()->desatendido);
  ASSERT_TRUE(b.anfitrion());
  EXPECT_FALSE(b.anfitrion()->config.desatendido) << "restarted without unattended access";

  // With a device credential it goes instead, and both device keys are deleted.
  b.llavero->poner(app::clave_equipo(c.base), "cred-1");
  b.llavero->poner(app::clave_secreto(c.base), std::string(32, 'a'));
  b.estado->empresa.poner(app::Empresa{"Acme", std::nullopt});
  ASSERT_TRUE(app::desactivar_desatendido(b.aplicacion, *b.estado));
  EXPECT_EQ(c.ultima("DELETE", "/desatendido").portador(), "cred-1");
  EXPECT_EQ(b.llavero->todo(), (std::map<std::string, std::string>{{c.base, "cuenta-cred"}}));
  EXPECT_EQ(b.estado->empresa.copia(), std::nullopt);
}

TEST(Desatendido, ApagarConElServicioCaido) {
  std::string servidor, base;
  {
    prueba::ServicioCuentas caido;  // gone before the request: nobody listens there
    servidor = caido.servidor();
    base = caido.base();
  }
  Banco b(servidor, std::make_shared<app::TransporteCurl>());
  b.llavero->poner(app::clave_equipo(base), "cred-1");
  b.llavero->poner("desatendido", "mi-clave-larga");
  b.estado->desatendido.poner(true);
  b.estado->empresa.poner(app::Empresa{"Acme", std::nullopt});
  auto r = app::desactivar_desatendido(b.aplicacion, *b.estado);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(b.llavero->todo().empty());
  EXPECT_FALSE(r->desatendido);
  EXPECT_EQ(r->empresa, std::nullopt);
  EXPECT_EQ(b.inicio->estado, 0);
}

TEST(Desatendido, Activar) {
  BancoCuentas c;
  auto& b = c.b;
  std::string siete, ocho;
  for (int i = 0; i < 7; ++i) siete += "ñ";
  ocho = siete + "ñ";
  auto r = app::activar_desatendido(b.aplicacion, *b.estado, ocho);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Primero entra a tu cuenta.");
  b.llavero->poner(c.base, "cuenta-cred");
  EXPECT_EQ(app::activar_desatendido(b.aplicacion, *b.estado, siete).error(), app::kClaveCorta);
  EXPECT_EQ(app::activar_desatendido(b.aplicacion, *b.estado, "1234567").error(), app::kClaveCorta);
  EXPECT_TRUE(c.cuentas.peticiones().empty()) << "refused before any request";

  b.estado->pase_cuenta.poner(app::Pase{"pc", 1});
  auto bien = app::activar_desatendido(b.aplicacion, *b.estado, ocho);
  ASSERT_TRUE(bien) << bien.error();
  EXPECT_TRUE(bien->desatendido);
  EXPECT_TRUE(bien->compartiendo);
  auto post = c.ultima("POST", "/desatendido");
  EXPECT_EQ(post.portador(), "cuenta-cred");
  EXPECT_EQ(post.json(), (nlohmann::json{{"anfitrion", 123456789}, {"nombre", nucleo::nombre_equipo()}}));
  EXPECT_EQ(b.llavero->valor("desatendido"), ocho);
  EXPECT_EQ(b.estado->pase_cuenta.copia(), std::nullopt);
  EXPECT_EQ(b.inicio->estado, 1);
  EXPECT_EQ(b.anfitrion()->config.desatendido->clave, ocho);
  ASSERT_TRUE(app::compartir(b.aplicacion, *b.estado, false));

  // The keyring failing after the request: the flag stays off, nothing restarts.
  Banco otro(c.cuentas.servidor(), b.aplicacion.transporte);
  otro.llavero->poner(c.base, "cuenta-cred");
  otro.llavero->fallar_guardar("No se pudo guardar en el llavero.");
  auto fallo = app::activar_desatendido(otro.aplicacion, *otro.estado, ocho);
  ASSERT_FALSE(fallo);
  EXPECT_EQ(fallo.error(), "No se pudo guardar en el llavero.");
  EXPECT_FALSE(otro.estado->desatendido.copia());
  EXPECT_FALSE(otro.anfitrion());
  EXPECT_EQ(otro.inicio->estado, -1);
}

TEST(Inscribir, Tabla) {
  BancoCuentas c;
  auto& b = c.b;
  const nlohmann::json empresa = {{"nombre", "Acme"}, {"grupo", nullptr}};
  struct Caso {
    const char* nombre;
    nlohmann::json respuesta;
    bool bien;
  };
  const Caso casos[] = {
      {"sin secreto", {{"credencial", "cred-9"}, {"empresa", empresa}}, false},
      {"secreto corto", {{"credencial", "cred-9"}, {"secreto", std::string(30, 'a')}, {"empresa", empresa}}, false},
      {"sin empresa", {{"credencial", "cred-9"}, {"secreto", std::string(32, 'a')}}, false},
      {"bien", {{"credencial", "cred-9"}, {"secreto", " " + std::string(32, 'a') + " "}, {"empresa", empresa}}, true},
  };
  for (const auto& caso : casos) {
    c.cuentas.guion("POST", "/inscribir", Respuesta::json(200, caso.respuesta));
    b.estado->pase_equipo.poner(app::Pase{"viejo", 1});
    auto r = app::inscribir(b.aplicacion, *b.estado, "  ABC-123 \n");
    auto post = c.ultima("POST", "/inscribir");
    EXPECT_EQ(post.portador(), std::nullopt) << caso.nombre;
    EXPECT_EQ(post.json()["codigo"], "ABC-123") << caso.nombre;
    EXPECT_EQ(post.json()["sistema"], "linux") << caso.nombre;
    ASSERT_EQ(r.has_value(), caso.bien) << caso.nombre;
    if (!caso.bien) {
      EXPECT_EQ(r.error(), app::kFraseInalcanzable) << caso.nombre;
      EXPECT_TRUE(b.llavero->todo().empty()) << caso.nombre << ": nothing stored";
      EXPECT_FALSE(b.estado->empresa.copia()) << caso.nombre;
      continue;
    }
    EXPECT_EQ(r->empresa, (app::Empresa{"Acme", std::nullopt}));
    EXPECT_TRUE(r->desatendido);
    EXPECT_TRUE(r->compartiendo) << "restarted";
    EXPECT_EQ(b.llavero->valor(app::clave_equipo(c.base)), "cred-9");
    EXPECT_TRUE(b.llavero->valor(app::clave_secreto(c.base)));
    EXPECT_EQ(b.estado->pase_equipo.copia(), std::nullopt);
    EXPECT_EQ(b.inicio->estado, 1);
    ASSERT_TRUE(b.archivo());
    EXPECT_TRUE(b.archivo()->desatendido);
    EXPECT_EQ(b.archivo()->empresa, (app::Empresa{"Acme", std::nullopt}));
    EXPECT_TRUE(b.anfitrion()->config.desatendido->llave_boleto);

    // A technician's permit signed with the company's secret gets in.
    const std::string boleto = "vurno-boleto/1 vence=2100000000 cuenta=7 anfitrion=123456789 correo=tec@acme.example";
    const std::vector<std::uint8_t> llave(16, 0xaa);
    auto firma = nucleo::firmar_hmac_hex(llave, {reinterpret_cast<const std::uint8_t*>(boleto.data()), boleto.size()});
    ASSERT_TRUE(firma);
    prueba::ConexionLocal par;
    nucleo::aceptar_sesion(b.anfitrion(), std::move(par.servidor), "por internet", true,
                           nucleo::codificar_hex({reinterpret_cast<const std::uint8_t*>(boleto.data()), boleto.size()}));
    prueba::Visor tecnico(std::move(par.cliente));
    auto dentro = tecnico.entrar(*firma);
    EXPECT_TRUE(dentro) << nucleo::mostrar_error_nucleo(dentro.error());
  }
  // Unattended now on: refused before any request.
  const auto antes = c.pedidos("POST", "/inscribir");
  auto r = app::inscribir(b.aplicacion, *b.estado, "X");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), app::kYaDesatendido);
  EXPECT_EQ(c.pedidos("POST", "/inscribir"), antes);
}

}  // namespace
