// Log-in, log-out and the account pass over in-memory fakes.
#include <gtest/gtest.h>

#include "apoyo/banco_cuenta.hpp"
#include "cuenta/acceso.hpp"

namespace {

using nlohmann::json;

// Request addresses start with this text, and it is also the key under which the account
// credential sits in the keyring, so the tests use it for both.
const std::string kBase = "https://example.org/api";
const std::string kInalcanzable = "No se pudo llegar a tu cuenta de Brelm Vurno. Revisa tu conexión a internet.";
const std::string kCuentaJson = R"({"correo":"ana@x.org","fundador":true})";

using Banco = prueba::BancoCuenta;

// A stored pass is reused only while more than 600 seconds remain. With the clock at
// 1'700'000'000, an expiry of 1'700'000'601 leaves 601 and keeps "viejo"; 1'700'000'600 leaves
// exactly 600 and asks for "nuevo".
TEST(PaseDeCuenta, CacheHastaDiezMinutosAntes) {
  struct Caso {
    std::uint64_t ahora;
    std::uint64_t vence;
    bool pide;
  } casos[] = {
      {1'700'000'000, 1'700'000'601, false},
      {1'700'000'000, 1'700'000'600, true},
      {0, 601, false},  // the clock before 1970 reads 0
      {0, 600, true},
  };
  for (const auto& c : casos) {
    Banco b;
    b.ahora = c.ahora;
    b.llavero.poner(kBase, "cred");
    b.estado->pase_cuenta.poner(app::Pase{"viejo", c.vence});
    // The reply is queued even in rows that must not ask, so a needless request would show up as
    // "nuevo" and as a count of 1.
    b.transporte.responder(200, R"({"pase":"nuevo","vence":99999999999,"cuenta":)" + kCuentaJson + "}");
    EXPECT_EQ(app::pase_de_cuenta(*b.entorno), c.pide ? "nuevo" : "viejo") << c.ahora << " " << c.vence;
    EXPECT_EQ(b.transporte.peticiones().size(), c.pide ? 1u : 0u);
  }
}

// With nothing cached, one request is sent and its answer updates three places: the pass in
// memory, the account in memory and the settings file.
TEST(PaseDeCuenta, PeticionYRespuestaGuardada) {
  Banco b;
  b.llavero.poner(kBase, "cred");
  b.transporte.responder(200, R"({"pase":"p1","vence":1700009999,"cuenta":)" + kCuentaJson + "}");
  EXPECT_EQ(app::pase_de_cuenta(*b.entorno), "p1");
  auto v = b.transporte.peticiones();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].url, kBase + "/pase");
  EXPECT_EQ(v[0].credencial, "cred");
  // An empty object is sent, not a missing body.
  EXPECT_EQ(v[0].cuerpo, "{}");
  EXPECT_EQ(b.estado->pase_cuenta.copia(), (app::Pase{"p1", 1700009999}));
  EXPECT_EQ(b.estado->cuenta.copia(), (app::Cuenta{"ana@x.org", true}));
  EXPECT_NE(b.ajustes().find("ana@x.org"), std::string::npos);
}

// Each body comes with status 200 but has one defect: no account, an expiry sent as text, a
// negative expiry, or no pass. The answer is taken whole or not at all, so a valid part of it must
// not replace what is stored.
TEST(PaseDeCuenta, RespuestasQueNoSirven) {
  for (const char* cuerpo : {R"({"pase":"p","vence":5})", R"({"pase":"p","vence":"5","cuenta":{"correo":"o","fundador":false}})",
                             R"({"pase":"p","vence":-5,"cuenta":{"correo":"o","fundador":false}})",
                             R"({"vence":5,"cuenta":{"correo":"o","fundador":false}})"}) {
    Banco b;
    b.llavero.poner(kBase, "cred");
    b.estado->cuenta.poner(app::Cuenta{"ana@x.org", true});
    // An expiry of 1 is inside the ten-minute margin whatever the clock reads, so the request does
    // go out and the bad body gets read.
    b.estado->pase_cuenta.poner(app::Pase{"viejo", 1});
    b.transporte.responder(200, cuerpo);
    EXPECT_FALSE(app::pase_de_cuenta(*b.entorno)) << cuerpo;
    EXPECT_EQ(b.estado->pase_cuenta.copia(), (app::Pase{"viejo", 1}));
    EXPECT_EQ(b.estado->cuenta.copia(), (app::Cuenta{"ana@x.org", true}));
    EXPECT_EQ(b.llavero.valor(kBase), "cred");
  }
}

// A 401 means the credential itself is refused, so it leaves the keyring and the account is
// cleared both in memory and in the settings file.
TEST(PaseDeCuenta, Rechazo401OlvidaLaCuenta) {
  Banco b;
  b.llavero.poner(kBase, "cred");
  b.estado->cuenta.poner(app::Cuenta{"ana@x.org", true});
  b.transporte.responder(401, "{}");
  EXPECT_FALSE(app::pase_de_cuenta(*b.entorno));
  EXPECT_FALSE(b.llavero.valor(kBase));
  EXPECT_FALSE(b.estado->cuenta.copia());
  EXPECT_NE(b.ajustes().find("\"cuenta\": null"), std::string::npos) << b.ajustes();
  // With the credential gone, the second call stops before the transport, which is why the request
  // count stays at 1.
  EXPECT_FALSE(app::pase_de_cuenta(*b.entorno));
  EXPECT_EQ(b.transporte.peticiones().size(), 1u);
}

// A server failure says nothing about the credential, so it is kept and a later call can try
// again.
TEST(PaseDeCuenta, Falla500GuardaLaCredencial) {
  Banco b;
  b.llavero.poner(kBase, "cred");
  b.transporte.responder(500, R"({"message":"caído"})");
  EXPECT_FALSE(app::pase_de_cuenta(*b.entorno));
  EXPECT_EQ(b.llavero.valor(kBase), "cred");
}

// Two separate reasons not to ask: "localhost" yields no API base even though a credential is
// stored, and the default server has a base but its keyring is empty.
TEST(PaseDeCuenta, SinBaseOSinCredencialNoPide) {
  Banco local("localhost");
  local.llavero.poner(kBase, "cred");
  EXPECT_FALSE(app::pase_de_cuenta(*local.entorno));
  Banco b;
  EXPECT_FALSE(app::pase_de_cuenta(*b.entorno));
  EXPECT_TRUE(local.transporte.peticiones().empty());
  EXPECT_TRUE(b.transporte.peticiones().empty());
}

// Answers the user can act on come back as a JSON step in the success value; the rest come back as
// a sentence in the error. The flags count only with one exact value, "terminos" false or "factor"
// true, so terminos:true with factor:false falls through to the server's message. A 200 without a
// credential or a complete account is treated as an unreachable service.
TEST(Entrar, RespuestasDelServicio) {
  struct Caso {
    long estado;
    std::string cuerpo;
    tl::expected<std::string, std::string> respuesta;
  } casos[] = {
      {409, R"({"factor":true})", R"({"paso":"factor","mensaje":"Escribe el código de tu app de autenticación."})"},
      {409, R"({"factor":true,"message":"Tu código."})", R"({"paso":"factor","mensaje":"Tu código."})"},
      {409, R"({"terminos":false,"message":"x"})", R"({"paso":"terminos"})"},
      {409, R"({"terminos":true,"factor":false,"message":"Ya hay otra."})", tl::unexpected(std::string("Ya hay otra."))},
      {409, R"({"terminos":true})", tl::unexpected(kInalcanzable)},
      {403, R"({"activar_factor":true})",
       R"({"paso":"activarFactor","mensaje":"Activa el segundo factor en «Mi cuenta» y vuelve a entrar."})"},
      {403, R"({"activar_factor":true,"message":"Actívalo."})", R"({"paso":"activarFactor","mensaje":"Actívalo."})"},
      {200, R"({"cuenta":{"correo":"ana@x.org","fundador":true}})", tl::unexpected(kInalcanzable)},
      {200, R"({"credencial":"c","cuenta":{"correo":"ana@x.org"}})", tl::unexpected(kInalcanzable)},
      {401, "{}", tl::unexpected(std::string("Tu sesión de Brelm Vurno venció: vuelve a entrar con tu correo y tu clave."))},
  };
  for (const auto& c : casos) {
    Banco b;
    // Planted so the checks below can tell that an unfinished log-in leaves the earlier pass
    // alone.
    b.estado->pase_cuenta.poner(app::Pase{"p", 5});
    b.transporte.responder(c.estado, c.cuerpo);
    EXPECT_EQ(app::entrar(*b.entorno, "ana@x.org", "clave", std::nullopt), c.respuesta) << c.estado << " " << c.cuerpo;
    // Steps and failures change nothing here.
    EXPECT_TRUE(b.llavero.todo().empty());
    EXPECT_FALSE(b.estado->cuenta.copia());
    EXPECT_TRUE(b.estado->pase_cuenta.copia());
  }
}

// A completed log-in stores the credential under the base, replaces the account in memory and in
// the settings, and drops the cached pass. The extra "otro" field in the reply is ignored.
TEST(Entrar, ExitoGuardaYAnuncia) {
  Banco b;
  b.estado->pase_cuenta.poner(app::Pase{"p", 5});
  b.transporte.responder(200, R"({"credencial":"cred-9","cuenta":)" + kCuentaJson + R"(,"otro":1})");
  // The address is trimmed, including the no-break space U+00A0 at its end, while the password
  // travels with its spaces because they may belong to it.
  EXPECT_EQ(app::entrar(*b.entorno, "  ana@x.org\u00a0", " mi clave ", std::nullopt),
            R"({"paso":"listo","cuenta":{"correo":"ana@x.org","fundador":true}})");
  EXPECT_EQ(b.llavero.valor(kBase), "cred-9");
  // The pass was obtained before this log-in; keeping it would let later calls go on using it
  // instead of asking with the new credential.
  EXPECT_FALSE(b.estado->pase_cuenta.copia());
  EXPECT_EQ(b.estado->cuenta.copia(), (app::Cuenta{"ana@x.org", true}));
  EXPECT_NE(b.ajustes().find("\"correo\": \"ana@x.org\""), std::string::npos);
  auto v = b.transporte.peticiones();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].url, kBase + "/acceso/entrar");
  EXPECT_FALSE(v[0].credencial);
  // The exact text matters here: keys in sorted order, two-space indentation, and a missing second
  // factor sent as null, not left out.
  EXPECT_EQ(v[0].cuerpo,
            "{\n"
            "  \"clave\": \" mi clave \",\n"
            "  \"correo\": \"ana@x.org\",\n"
            "  \"equipo\": {\n"
            "    \"nombre\": \"caña\",\n"
            "    \"sistema\": \"linux\"\n"
            "  },\n"
            "  \"factor\": null\n"
            "}");
}

// The service accepted the log-in, but a credential that cannot be kept makes the whole command
// fail with the keyring's own sentence, and the account must not appear as logged in.
TEST(Entrar, LlaveroQueNoGuarda) {
  Banco b;
  b.llavero.fallar_guardar("No se pudo abrir el llavero del sistema.");
  b.transporte.responder(200, R"({"credencial":"cred-9","cuenta":)" + kCuentaJson + "}");
  EXPECT_EQ(app::entrar(*b.entorno, "ana@x.org", "c", "123456"),
            tl::unexpected(std::string("No se pudo abrir el llavero del sistema.")));
  EXPECT_FALSE(b.estado->cuenta.copia());
  EXPECT_NE(b.transporte.peticiones()[0].cuerpo->find("\"factor\": \"123456\""), std::string::npos);
}

// Only the address is trimmed: the code " 12 " and the password are sent as given.
TEST(ElegirClave, CuerpoDeVerificar) {
  Banco b;
  b.transporte.responder(200, R"({"credencial":"cred-1","cuenta":)" + kCuentaJson + "}");
  // The last two arguments are adjacent booleans, easy to swap: the terms come first and the news
  // second, so true, false becomes "terminos": true and "novedades": false.
  ASSERT_TRUE(app::elegir_clave(*b.entorno, " ana@x.org ", " 12 ", "ñandú 1", "654321", true, false));
  EXPECT_EQ(b.transporte.peticiones()[0].url, kBase + "/acceso/verificar");
  EXPECT_EQ(b.transporte.peticiones()[0].cuerpo,
            "{\n"
            "  \"clave\": \"ñandú 1\",\n"
            "  \"codigo\": \" 12 \",\n"
            "  \"correo\": \"ana@x.org\",\n"
            "  \"equipo\": {\n"
            "    \"nombre\": \"caña\",\n"
            "    \"sistema\": \"linux\"\n"
            "  },\n"
            "  \"factor\": \"654321\",\n"
            "  \"novedades\": false,\n"
            "  \"terminos\": true\n"
            "}");
  EXPECT_EQ(b.llavero.valor(kBase), "cred-1");
}

// Any string in "message" wins, even an empty one; a missing or non-string value gives the fixed
// text. Unlike entrar, refused terms come back here as an error sentence and not as a step.
TEST(PedirCodigo, TextoDelServicioOElFijo) {
  struct Caso {
    long estado;
    const char* cuerpo;
    tl::expected<std::string, std::string> respuesta;
  } casos[] = {
      {200, R"({"message":""})", std::string("")},
      {200, R"({"message":"Revisa tu correo."})", std::string("Revisa tu correo.")},
      {200, "{}", std::string("Te mandamos un código.")},
      {200, R"({"message":5})", std::string("Te mandamos un código.")},
      {500, R"({"message":"No hoy."})", tl::unexpected(std::string("No hoy."))},
      {409, R"({"terminos":false})",
       tl::unexpected(std::string("Para crear tu cuenta, acepta los términos de uso y la política de privacidad."))},
  };
  for (const auto& c : casos) {
    Banco b;
    b.transporte.responder(c.estado, c.cuerpo);
    EXPECT_EQ(app::pedir_codigo(*b.entorno, " ana@x.org\n"), c.respuesta) << c.cuerpo;
    EXPECT_EQ(b.transporte.peticiones()[0].cuerpo, "{\n  \"correo\": \"ana@x.org\"\n}");
  }
}

// None of these server texts yields an API base, so the three commands return the same sentence
// without touching the transport.
TEST(SinCuentas, CadaComandoLoDice) {
  const std::string frase = "Este servidor de encuentro no tiene cuentas.";
  for (const char* servidor : {"", "localhost", "192.168.1.2", "ejemplo.org:9000"}) {
    Banco b(servidor);
    EXPECT_EQ(app::pedir_codigo(*b.entorno, "a"), tl::unexpected(frase));
    EXPECT_EQ(app::entrar(*b.entorno, "a", "b", std::nullopt), tl::unexpected(frase));
    EXPECT_EQ(app::elegir_clave(*b.entorno, "a", "1", "b", std::nullopt, true, true), tl::unexpected(frase));
    EXPECT_TRUE(b.transporte.peticiones().empty());
  }
}

// Logging out removes just the entry under the base; the other keyring entry survives. Unattended
// mode was not turned on, so the shutdown is not called.
TEST(Salir, OlvidaLaCuentaYElPase) {
  Banco b;
  b.llavero.poner(kBase, "cred");
  b.llavero.poner("clave-111222333", "otra");
  b.estado->cuenta.poner(app::Cuenta{"ana@x.org", true});
  b.estado->pase_cuenta.poner(app::Pase{"p", 5});
  auto r = app::salir(*b.entorno);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->cuenta);
  EXPECT_EQ(b.apagado.llamadas(), 0);
  EXPECT_FALSE(b.llavero.valor(kBase));
  EXPECT_EQ(b.llavero.valor("clave-111222333"), "otra");
  EXPECT_FALSE(b.estado->cuenta.copia());
  EXPECT_FALSE(b.estado->pase_cuenta.copia());
}

// An empty server gives no base and therefore no keyring key to delete, yet the account and the
// pass in memory are still forgotten.
TEST(Salir, SinServidorNoBorraDelLlavero) {
  Banco b("");
  b.llavero.poner(kBase, "cred");
  b.estado->cuenta.poner(app::Cuenta{"ana@x.org", true});
  b.estado->pase_cuenta.poner(app::Pase{"p", 5});
  ASSERT_TRUE(app::salir(*b.entorno));
  EXPECT_EQ(b.llavero.valor(kBase), "cred");
  EXPECT_FALSE(b.estado->cuenta.copia());
  EXPECT_FALSE(b.estado->pase_cuenta.copia());
}

// With unattended mode on, the shutdown has to succeed before anything is forgotten; otherwise the
// credential would be lost while the machine stayed reachable.
TEST(Salir, ApagadoQueFallaDejaLaCuenta) {
  Banco b;
  b.llavero.poner(kBase, "cred");
  b.estado->cuenta.poner(app::Cuenta{"ana@x.org", true});
  b.estado->desatendido.poner(true);
  b.apagado.fallar("No se pudo apagar.");
  EXPECT_EQ(app::salir(*b.entorno), tl::unexpected(std::string("No se pudo apagar.")));
  EXPECT_EQ(b.apagado.llamadas(), 1);
  EXPECT_EQ(b.llavero.valor(kBase), "cred");
  EXPECT_EQ(b.estado->cuenta.copia(), (app::Cuenta{"ana@x.org", true}));
  // Clearing the planted failure lets the same call finish. The shutdown runs again, for 2 calls
  // in all, so the failed attempt must have left unattended mode on.
  b.apagado.fallar(std::nullopt);
  ASSERT_TRUE(app::salir(*b.entorno));
  EXPECT_EQ(b.apagado.llamadas(), 2);
  EXPECT_FALSE(b.llavero.valor(kBase));
}

}  // namespace
