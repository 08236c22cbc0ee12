/*
 * Checks the pieces between the account commands and the network, without a server or a system
 * keyring. An HTTP answer goes through leer_respuesta_cuenta, which gives JSON or a typed error;
 * the error then becomes either a step for the interface or a sentence. The readers turn accepted
 * JSON into accounts, companies and device lists, refusing or skipping what has the wrong shape.
 * On the way out, the tests fix the exact bytes of the bodies, the credentials each request
 * carries and the choice of proxy.
 */
#include <gtest/gtest.h>

#include <string>

#include "apoyo/falsos_cuenta.hpp"
#include "cuenta/error.hpp"
#include "cuenta/lectores.hpp"
#include "cuenta/llavero.hpp"
#include "cuenta/paso.hpp"
#include "cuenta/peticiones.hpp"
#include "cuenta/transporte.hpp"

namespace {

using app::ErrorCuenta;
using app::TipoErrorCuenta;
using nlohmann::json;
using T = TipoErrorCuenta;

const std::string kInalcanzable = "No se pudo llegar a tu cuenta de Brelm Vurno. Revisa tu conexión a internet.";

// One row of the answer table: what arrives, and the kind and sentence it must become.
struct CasoMapa {
  long estado;
  const char* cuerpo;  // nullptr: the body could not be read
  std::optional<T> tipo;  // none: a result
  // Compared only in rows that expect an error.
  std::string frase;
};

// The order of the checks shows in rows where several apply. Any 2xx is a result, whatever its
// body; 401 ignores the server's message; on 403 a closed period beats the factor to be activated;
// on 409 missing terms beat a missing factor. After that a string "message" is used, even an empty
// one, and without it the service counts as unreachable. Flags must be real booleans:
// "turno":"false" closes nothing.
TEST(RespuestaCuenta, EstadoYCuerpoDanResultadoOError) {
  const CasoMapa casos[] = {
      {200, R"({"a":1})", std::nullopt, ""},
      {204, "", std::nullopt, ""},
      {200, "no es json", std::nullopt, ""},
      {200, nullptr, std::nullopt, ""},
      {401, R"({"message":"fuera"})", T::SesionVencida,
       "Tu sesión de Brelm Vurno venció: vuelve a entrar con tu correo y tu clave."},
      {403, R"({"turno":false})", T::TurnoCerrado, "Tu turno se cerró."},
      {403, R"({"turno":false,"message":"Cerrado por la consola."})", T::TurnoCerrado, "Cerrado por la consola."},
      {403, R"({"turno":"false","message":"texto"})", T::MensajeServidor, "texto"},
      {403, R"({"turno":"false"})", T::Inalcanzable, kInalcanzable},
      {403, R"({"turno":true,"activar_factor":true})", T::ActivarFactor,
       "Activa el segundo factor en «Mi cuenta» y vuelve a entrar."},
      {403, R"({"turno":false,"activar_factor":true})", T::TurnoCerrado, "Tu turno se cerró."},
      {403, R"({"activar_factor":true,"message":"Actívalo."})", T::ActivarFactor, "Actívalo."},
      {409, R"({"terminos":false,"factor":true})", T::FaltanTerminos,
       "Para crear tu cuenta, acepta los términos de uso y la política de privacidad."},
      {409, R"({"factor":true})", T::FaltaFactor, "Escribe el código de tu app de autenticación."},
      {409, R"({"factor":true,"message":7})", T::FaltaFactor, "Escribe el código de tu app de autenticación."},
      {409, R"({"terminos":true,"factor":false,"message":"Ya existe."})", T::MensajeServidor, "Ya existe."},
      {409, R"({"terminos":true})", T::Inalcanzable, kInalcanzable},
      {500, R"({"message":"Falla interna."})", T::MensajeServidor, "Falla interna."},
      {500, R"({"message":""})", T::MensajeServidor, ""},
      {500, "<html>", T::Inalcanzable, kInalcanzable},
      {500, nullptr, T::Inalcanzable, kInalcanzable},
      {302, R"({"message":"Movido."})", T::MensajeServidor, "Movido."},
      {302, "", T::Inalcanzable, kInalcanzable},
      {404, R"(["message"])", T::Inalcanzable, kInalcanzable},
      // A text that is not UTF-8 makes the body unreadable.
      {500, "{\"message\":\"a\xff\"}", T::Inalcanzable, kInalcanzable},
  };
  for (const auto& c : casos) {
    // A null body pointer becomes nullopt, a body that could not be read, which is distinct from
    // the empty text of the 204 row.
    app::RespuestaHttp r{c.estado, c.cuerpo ? std::optional<std::string>(c.cuerpo) : std::nullopt};
    auto resultado = app::leer_respuesta_cuenta(r);
    SCOPED_TRACE(std::to_string(c.estado) + " " + (c.cuerpo ? c.cuerpo : "(sin cuerpo)"));
    if (!c.tipo) {
      ASSERT_TRUE(resultado.has_value());
      continue;
    }
    ASSERT_FALSE(resultado.has_value());
    EXPECT_EQ(resultado.error().tipo, *c.tipo);
    EXPECT_EQ(app::frase_de_error_cuenta(resultado.error()), c.frase);
  }
}

// A success status with broken or missing JSON still succeeds, with a null value, so callers that
// need fields must check for them.
TEST(RespuestaCuenta, CuerpoIlegibleEsNull) {
  EXPECT_EQ(app::leer_respuesta_cuenta(app::RespuestaHttp{200, "{roto"}).value(), json(nullptr));
  EXPECT_EQ(app::leer_respuesta_cuenta(app::RespuestaHttp{200, std::nullopt}).value(), json(nullptr));
  EXPECT_EQ(app::leer_respuesta_cuenta(app::RespuestaHttp{201, R"({"x":[1]})"}).value(), json({{"x", {1}}}));
  // A failure before any status stays what it was.
  app::ResultadoHttp sin_estado = tl::unexpected(ErrorCuenta{T::Inalcanzable, {}});
  // An error that is already typed passes through unchanged, as there is no status to interpret.
  EXPECT_EQ(app::leer_respuesta_cuenta(sin_estado).error().tipo, T::Inalcanzable);
}

// Fills the body up to kCuerpoMaximo with nested arrays, half of it opening and half closing. Code
// that used a stack frame per level could exhaust the stack here.
TEST(RespuestaCuenta, AnidamientoProfundoNoRompeLaPila) {
  std::string hondo(app::kCuerpoMaximo / 2, '[');
  hondo += std::string(app::kCuerpoMaximo / 2, ']');
  auto r = app::leer_respuesta_cuenta(app::RespuestaHttp{200, hondo});
  ASSERT_TRUE(r.has_value());
  // Either outcome is accepted, the parsed array or null for a parser that gives up; what matters
  // is that the call returns.
  EXPECT_TRUE(r->is_array() || r->is_null());
}

TEST(RespuestaCuenta, FrasesFijas) {
  EXPECT_EQ(app::frase_de_error_cuenta({T::Inalcanzable, {}}), kInalcanzable);
  EXPECT_EQ(std::string(app::kSinCuentas), "Este servidor de encuentro no tiene cuentas.");
  EXPECT_EQ(app::frase_de_error_cuenta({T::MensajeServidor, "Hola."}), "Hola.");
}

// Three kinds of error are steps the user can complete, and the rest become sentences. The terms
// step carries no message, while the two factor steps do.
TEST(PasoCuenta, DeLosErrores) {
  auto terminos = app::paso_o_error_cuenta({T::FaltanTerminos, {}});
  ASSERT_TRUE(terminos);
  EXPECT_EQ(app::paso_cuenta_json(*terminos).dump(), R"({"paso":"terminos"})");
  auto factor = app::paso_o_error_cuenta({T::FaltaFactor, "Código."});
  EXPECT_EQ(app::paso_cuenta_json(*factor).dump(), R"({"paso":"factor","mensaje":"Código."})");
  auto activar = app::paso_o_error_cuenta({T::ActivarFactor, "Actívalo."});
  EXPECT_EQ(app::paso_cuenta_json(*activar).dump(), R"({"paso":"activarFactor","mensaje":"Actívalo."})");
  EXPECT_EQ(app::paso_o_error_cuenta({T::SesionVencida, {}}).error(),
            "Tu sesión de Brelm Vurno venció: vuelve a entrar con tu correo y tu clave.");
  EXPECT_EQ(app::paso_o_error_cuenta({T::TurnoCerrado, "Cerrado."}).error(), "Cerrado.");
  app::PasoCuenta listo{app::TipoPaso::Listo, app::Cuenta{"a@b.c", true}, {}};
  // "paso" comes before "cuenta", so this text keeps the order of insertion, unlike the request
  // bodies, whose keys are sorted.
  EXPECT_EQ(app::paso_cuenta_json(listo).dump(), R"({"paso":"listo","cuenta":{"correo":"a@b.c","fundador":true}})");
}

// Unknown fields are ignored, but a required one that is missing or of another type rejects the
// whole object: "fundador":"true" is text and does not count as a boolean. A null group is the
// same as none.
TEST(LectoresCuenta, CuentaEmpresaYAcceso) {
  EXPECT_EQ(app::leer_cuenta_json(json::parse(R"({"fundador":false,"correo":"x@y.z","otro":1})")),
            (app::Cuenta{"x@y.z", false}));
  EXPECT_FALSE(app::leer_cuenta_json(json::parse(R"({"correo":"x@y.z"})")));
  EXPECT_FALSE(app::leer_cuenta_json(json::parse(R"({"correo":"x@y.z","fundador":"true"})")));
  EXPECT_FALSE(app::leer_cuenta_json(json::parse("[]")));
  EXPECT_EQ(app::leer_empresa_json(json::parse(R"({"nombre":"Acme","grupo":null})")), (app::Empresa{"Acme", {}}));
  EXPECT_EQ(app::leer_empresa_json(json::parse(R"({"nombre":"Acme","grupo":"Caja"})")),
            (app::Empresa{"Acme", "Caja"}));
  EXPECT_FALSE(app::leer_empresa_json(json::parse(R"({"grupo":"Caja"})")));

  // Both parts are needed: a valid credential with an incomplete account is refused, and so is an
  // account without a credential.
  auto acceso = app::leer_respuesta_acceso(json::parse(R"({"credencial":"c1","cuenta":{"correo":"a","fundador":true}})"));
  ASSERT_TRUE(acceso);
  EXPECT_EQ(acceso->credencial.texto(), "c1");
  EXPECT_EQ(acceso->cuenta, (app::Cuenta{"a", true}));
  EXPECT_FALSE(app::leer_respuesta_acceso(json::parse(R"({"cuenta":{"correo":"a","fundador":true}})")));
  EXPECT_FALSE(app::leer_respuesta_acceso(json::parse(R"({"credencial":"c1","cuenta":{"correo":"a"}})")));
  EXPECT_FALSE(app::leer_respuesta_acceso(json::parse(R"({"credencial":5,"cuenta":{"correo":"a","fundador":true}})")));
}

// Unlike the readers above, this one never rejects the list for one bad entry. A wrong outer shape
// gives an empty list; an entry without a usable id or name is skipped, such as ids -1, 1.5 or
// "123456789" in quotes. Id 0 is accepted, and a bad "sistema" merely becomes empty.
TEST(LectoresCuenta, Equipos) {
  using E = app::EquipoCuenta;
  struct Caso {
    const char* respuesta;
    std::vector<E> equipos;
  } casos[] = {
      {R"({"equipos":{"id":123456789,"nombre":"a"}})", {}},
      {R"({"equipos":null})", {}},
      {R"([{"id":123456789,"nombre":"a"}])", {}},
      {R"({"equipos":[{"id":-1,"nombre":"a"},{"id":1.5,"nombre":"b"},{"id":123456789,"nombre":7},
                      {"id":"123456789","nombre":"c"},{"nombre":"d"},5,
                      {"id":987654321,"nombre":"bueno","sistema":"linux","grupo":"Caja"},
                      {"id":0,"nombre":"cero","grupo":null,"sistema":3}]})",
       {E{987654321, "bueno", "linux", "Caja"}, E{0, "cero", "", std::nullopt}}},
  };
  for (const auto& c : casos) EXPECT_EQ(app::leer_equipos_json(json::parse(c.respuesta)), c.equipos) << c.respuesta;
}

// The prefixes keep the kinds of secret apart, so the device credential and the secret of one base
// can coexist with the account credential, stored under the bare base. Changing a prefix would
// leave entries already saved out of reach.
TEST(LlaveroClaves, FormasDeLasClaves) {
  EXPECT_EQ(app::clave_recordada(100000000), "clave-100000000");
  EXPECT_EQ(app::clave_equipo("https://h/api"), "equipo:https://h/api");
  EXPECT_EQ(app::clave_secreto("https://h/api"), "secreto:https://h/api");

  prueba::LlaveroMemoria llavero;
  llavero.poner("equipo:https://h/api", "cred");
  llavero.poner("clave-100000000", "pw");
  EXPECT_EQ(app::llavero_leer_equipo(llavero, "https://h/api")->texto(), "cred");
  EXPECT_FALSE(app::llavero_leer_equipo(llavero, "https://otro/api"));
  EXPECT_EQ(app::llavero_leer_clave(llavero, 100000000)->texto(), "pw");
  ASSERT_TRUE(app::llavero_guardar_secreto(llavero, "https://h/api", "s"));
  EXPECT_EQ(llavero.valor("secreto:https://h/api"), "s");
  app::llavero_borrar_secreto(llavero, "https://h/api");
  app::llavero_borrar_equipo(llavero, "https://h/api");
  // Two entries planted plus one saved, minus the two deleted, leaves the remembered password
  // alone.
  EXPECT_EQ(llavero.todo().size(), 1u);
}

// The keys are given out of order on purpose: the text must come out sorted at both levels, with
// two-space indentation, accents as plain UTF-8 and null values kept.
TEST(CuerpoCuenta, BytesExactos) {
  json cuerpo = {{"terminos", true}, {"novedades", false}, {"equipo", {{"sistema", "linux"}, {"nombre", "caña"}}},
                 {"factor", nullptr}, {"correo", "ñu@x.org"}, {"codigo", "123456"}, {"clave", " a b "}};
  EXPECT_EQ(app::texto_cuerpo(cuerpo),
            "{\n"
            "  \"clave\": \" a b \",\n"
            "  \"codigo\": \"123456\",\n"
            "  \"correo\": \"ñu@x.org\",\n"
            "  \"equipo\": {\n"
            "    \"nombre\": \"caña\",\n"
            "    \"sistema\": \"linux\"\n"
            "  },\n"
            "  \"factor\": null,\n"
            "  \"novedades\": false,\n"
            "  \"terminos\": true\n"
            "}");
  // An empty object stays on one line, with no break between the braces.
  EXPECT_EQ(app::texto_cuerpo(json::object()), "{}");
  // Keys in byte order: upper case before lower, "é" after every ASCII letter.
  EXPECT_EQ(app::texto_cuerpo(json{{"b", 1}, {"é", 2}, {"Z", 3}}), "{\n  \"Z\": 3,\n  \"b\": 1,\n  \"é\": 2\n}");
  // The invalid byte FF is replaced by U+FFFD, bytes EF BF BD; the strict mode that nlohmann's
  // dump uses by default would throw. The literal is split before "b" because b is a hex digit and
  // would be read as part of the escape.
  EXPECT_EQ(app::texto_cuerpo(json{{"nombre", std::string("a\xff" "b")}}), "{\n  \"nombre\": \"a\xEF\xBF\xBD" "b\"\n}");
}

// Sends one request of each form and then checks the recorded list by position, so adding a call
// in the middle shifts the indexes below.
TEST(PeticionesCuenta, CabecerasDeCadaMetodo) {
  prueba::TransporteFalso t;
  app::Secreto cred("c"), turno("t");
  ASSERT_TRUE(app::enviar_json_cuenta(t, "https://h/api/acceso", std::nullopt, json{{"correo", "a"}}));
  ASSERT_TRUE(app::enviar_json_cuenta(t, "https://h/api/pase", cred, json::object()));
  ASSERT_TRUE(app::enviar_con_turno(t, "https://h/api/turno/pase", cred, turno, json::object()));
  ASSERT_TRUE(app::obtener_json_cuenta(t, "https://h/api/turno/equipos", cred, turno));
  ASSERT_TRUE(app::parchear_json_cuenta(t, "https://h/api/desatendidos/1", cred, json{{"nombre", "n"}}));
  // The trailing arguments mean no work-period token and no request for a JSON answer, which the
  // last check confirms.
  ASSERT_TRUE(app::borrar_en_cuenta(t, "https://h/api/desatendido", cred, std::nullopt, false));
  auto v = t.peticiones();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].metodo, app::Metodo::Post);
  EXPECT_FALSE(v[0].credencial);
  EXPECT_EQ(v[1].credencial, "c");
  EXPECT_EQ(v[1].cuerpo, "{}");
  EXPECT_EQ(v[2].turno, "t");
  EXPECT_EQ(v[3].metodo, app::Metodo::Get);
  EXPECT_FALSE(v[3].cuerpo);
  EXPECT_EQ(v[4].metodo, app::Metodo::Patch);
  EXPECT_EQ(v[5].metodo, app::Metodo::Delete);
  EXPECT_FALSE(v[5].aceptar_json);
}

// These values travel in headers, where a line break could start another header, as "a\nX-Otra: 1"
// would. Both the credential and the work-period token are checked before the transport is called,
// so no request is recorded.
TEST(PeticionesCuenta, CredencialConSaltoNoSale) {
  prueba::TransporteFalso t;
  // The explicit length 3 keeps the text after the zero byte; without it the string would end at
  // "a".
  for (std::string malo : {std::string("a\rb"), std::string("a\nX-Otra: 1"), std::string("a\0b", 3)}) {
    auto r = app::enviar_json_cuenta(t, "https://h/api/pase", app::Secreto(malo), json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().tipo, T::Inalcanzable);
    auto r2 = app::enviar_con_turno(t, "https://h/api/turno/pase", app::Secreto("c"), app::Secreto(malo), json::object());
    ASSERT_FALSE(r2);
  }
  EXPECT_TRUE(t.peticiones().empty());
}

// The all-protocol variable beats the https one, which beats the http one; in the upper and lower
// case pairs tested, upper case wins. An empty value counts as unset: with ALL_PROXY empty and
// https_proxy "s", the choice is "s". The second field is the list of exceptions, picked by the
// same rules.
TEST(ProxyCuenta, EleccionDelEntorno) {
  using V = std::map<std::string, std::string>;
  struct Caso {
    V variables;
    app::ProxyCuenta proxy;
  } casos[] = {
      {{}, {"", ""}},
      {{{"http_proxy", "h"}, {"HTTP_PROXY", "H"}}, {"H", ""}},
      {{{"http_proxy", "h"}, {"https_proxy", "s"}}, {"s", ""}},
      {{{"HTTPS_PROXY", "S"}, {"https_proxy", "s"}, {"all_proxy", "a"}}, {"a", ""}},
      {{{"ALL_PROXY", "A"}, {"all_proxy", "a"}}, {"A", ""}},
      {{{"ALL_PROXY", ""}, {"https_proxy", "s"}}, {"s", ""}},
      {{{"https_proxy", "s"}, {"no_proxy", "n"}}, {"s", "n"}},
      {{{"https_proxy", "s"}, {"NO_PROXY", "N"}, {"no_proxy", "n"}}, {"s", "N"}},
      {{{"https_proxy", "s"}, {"NO_PROXY", ""}, {"no_proxy", "n"}}, {"s", "n"}},
  };
  for (const auto& c : casos) {
    // Tells an unset variable, nullopt, from one set to empty text, so that the rows with "" test
    // the fallback.
    auto leer = [&](const char* n) -> std::optional<std::string> {
      auto it = c.variables.find(n);
      if (it == c.variables.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(app::elegir_proxy(leer), c.proxy);
  }
}

}  // namespace
