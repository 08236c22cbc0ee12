// Work periods and machine lists over in-memory fakes.
#include <gtest/gtest.h>

#include "apoyo/banco_cuenta.hpp"
#include "cuenta/turno.hpp"

namespace {

using nlohmann::json;

const std::string kBase = "https://example.org/api";
const std::string kEquipo = "equipo:https://example.org/api";

struct Banco : prueba::BancoCuenta {
  explicit Banco(bool de_empresa = true)
      : BancoCuenta("example.org", de_empresa ? std::optional(app::Empresa{"Acme", std::nullopt}) : std::nullopt) {}
  void abrir(const std::string& token = "tok") {
    estado->turno_actual.poner(app::Turno{token, "t@acme.com", "soporte", "Acme", 0, std::nullopt});
  }
};

TEST(AbrirTurno, SinCredencialDelEquipoNoPide) {
  Banco b;
  EXPECT_EQ(app::abrir_turno(*b.entorno, "t@acme.com", "c", std::nullopt),
            tl::unexpected(std::string("Este equipo no es de ninguna empresa.")));
  EXPECT_TRUE(b.transporte.peticiones().empty());
}

TEST(AbrirTurno, RespuestasDelServicio) {
  struct Caso {
    long estado;
    std::string cuerpo;
    tl::expected<std::string, std::string> respuesta;
  } casos[] = {
      {401, "{}",
       tl::unexpected(std::string("Este equipo ya no es de la empresa: únelo de nuevo con un código de su consola."))},
      {409, R"({"factor":true})", R"({"paso":"factor","mensaje":"Escribe el código de tu app de autenticación."})"},
      {403, R"({"activar_factor":true,"message":"Actívalo."})", R"({"paso":"activarFactor","mensaje":"Actívalo."})"},
      {400, R"({"message":"Clave incorrecta."})", tl::unexpected(std::string("Clave incorrecta."))},
      {200, R"({"tecnico":{"correo":"t","empresa":"Acme"}})",
       tl::unexpected(std::string("No se pudo llegar a tu cuenta de Brelm Vurno. Revisa tu conexión a internet."))},
      {200, R"({"token":"x","tecnico":{"correo":"t"}})",
       tl::unexpected(std::string("No se pudo llegar a tu cuenta de Brelm Vurno. Revisa tu conexión a internet."))},
  };
  for (const auto& c : casos) {
    Banco b;
    b.llavero.poner(kEquipo, "dev");
    b.transporte.responder(c.estado, c.cuerpo);
    EXPECT_EQ(app::abrir_turno(*b.entorno, "t@acme.com", "c", std::nullopt), c.respuesta) << c.cuerpo;
    EXPECT_FALSE(b.estado->turno_actual.copia());
  }
}

TEST(AbrirTurno, ExitoGuardaElTurno) {
  Banco b;
  b.llavero.poner(kEquipo, "dev");
  b.abrir("anterior");
  b.transporte.responder(200, R"({"token":"tok-1","tecnico":{"correo":"t@acme.com","empresa":"Acme","rol":""}})");
  auto r = app::abrir_turno(*b.entorno, " t@acme.com ", " c ", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  auto j = nlohmann::ordered_json::parse(*r);
  EXPECT_EQ(j.begin().key(), "paso");
  EXPECT_EQ(j["paso"], "listo");
  EXPECT_EQ(j["equipo"]["tecnico"], nlohmann::ordered_json::parse(R"({"correo":"t@acme.com","rol":"","empresa":"Acme","vence":0})"));
  EXPECT_EQ(b.estado->turno_actual.copia(), (app::Turno{"tok-1", "t@acme.com", "", "Acme", 0, std::nullopt}));
  auto v = b.transporte.peticiones();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].url, kBase + "/turno/abrir");
  EXPECT_EQ(v[0].credencial, "dev");
  EXPECT_FALSE(v[0].turno);
  EXPECT_EQ(v[0].cuerpo, "{\n  \"clave\": \" c \",\n  \"correo\": \"t@acme.com\",\n  \"factor\": null\n}");
}

TEST(CerrarTurno, AvisaYOlvidaAunqueFalle) {
  Banco b;
  b.llavero.poner(kEquipo, "dev");
  b.abrir("tok");
  b.transporte.responder(500, "{}");
  auto equipo = app::cerrar_turno(*b.entorno);
  EXPECT_FALSE(equipo.tecnico);
  EXPECT_FALSE(b.estado->turno_actual.copia());
  auto v = b.transporte.peticiones();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].metodo, app::Metodo::Delete);
  EXPECT_EQ(v[0].url, kBase + "/turno");
  EXPECT_EQ(v[0].credencial, "dev");
  EXPECT_EQ(v[0].turno, "tok");
  EXPECT_TRUE(v[0].aceptar_json);
  // Without a period nothing is sent.
  app::cerrar_turno(*b.entorno);
  EXPECT_EQ(b.transporte.peticiones().size(), 1u);
}

TEST(OlvidarTurno, SoloElRechazado) {
  Banco b;
  b.abrir("nuevo");
  app::olvidar_turno_si_rechazado(*b.estado, app::TipoErrorCuenta::TurnoCerrado, app::Secreto("viejo"));
  EXPECT_TRUE(b.estado->turno_actual.copia());
  app::olvidar_turno_si_rechazado(*b.estado, app::TipoErrorCuenta::MensajeServidor, app::Secreto("nuevo"));
  EXPECT_TRUE(b.estado->turno_actual.copia());
  app::olvidar_turno_si_rechazado(*b.estado, app::TipoErrorCuenta::SesionVencida, app::Secreto("nuevo"));
  EXPECT_FALSE(b.estado->turno_actual.copia());
}

TEST(EquiposPropios, DeEmpresaSinTurnoEsVacio) {
  Banco b;
  b.llavero.poner(kEquipo, "dev");
  EXPECT_EQ(app::equipos_propios(*b.entorno), std::vector<app::EquipoPropio>{});
  Banco sin_credencial;
  sin_credencial.abrir();
  EXPECT_EQ(app::equipos_propios(*sin_credencial.entorno), std::vector<app::EquipoPropio>{});
  EXPECT_TRUE(b.transporte.peticiones().empty());
  EXPECT_TRUE(sin_credencial.transporte.peticiones().empty());
}

TEST(EquiposPropios, TurnoCerradoSeAnunciaUnaVez) {
  Banco b;
  b.llavero.poner(kEquipo, "dev");
  b.abrir("tok");
  b.transporte.responder(403, R"({"turno":false,"message":"La consola cerró tu turno."})");
  EXPECT_EQ(app::equipos_propios(*b.entorno), std::vector<app::EquipoPropio>{});
  EXPECT_FALSE(b.estado->turno_actual.copia());
  auto ev = b.emisor.eventos();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].first, "turno-cerrado");
  EXPECT_EQ(ev[0].second, "\"La consola cerró tu turno.\"");
  auto v = b.transporte.peticiones();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].metodo, app::Metodo::Get);
  EXPECT_EQ(v[0].url, kBase + "/turno/equipos");
  EXPECT_EQ(v[0].turno, "tok");
  // The next call has no period: nothing sent, nothing announced.
  EXPECT_EQ(app::equipos_propios(*b.entorno), std::vector<app::EquipoPropio>{});
  EXPECT_EQ(b.emisor.eventos().size(), 1u);
}

TEST(EquiposPropios, OtrosErroresDeTecnico) {
  Banco b;
  b.llavero.poner(kEquipo, "dev");
  b.abrir("tok");
  b.transporte.responder(401, "{}");
  EXPECT_EQ(app::equipos_propios(*b.entorno),
            tl::unexpected(std::string("Tu sesión de Brelm Vurno venció: vuelve a entrar con tu correo y tu clave.")));
  EXPECT_FALSE(b.estado->turno_actual.copia());
  b.abrir("tok2");
  b.transporte.responder(500, R"({"message":"Caído."})");
  EXPECT_EQ(app::equipos_propios(*b.entorno), tl::unexpected(std::string("Caído.")));
  EXPECT_TRUE(b.estado->turno_actual.copia());
  EXPECT_TRUE(b.emisor.eventos().empty());
}

TEST(EquiposPropios, ListaDeLaCuenta) {
  Banco b(false);
  EXPECT_EQ(app::equipos_propios(*b.entorno), std::vector<app::EquipoPropio>{});  // logged out: no request
  EXPECT_TRUE(b.transporte.peticiones().empty());
  b.llavero.poner(kBase, "cuenta");
  b.llavero.poner("clave-987654321", "pw");
  b.transporte.responder(200, R"({"equipos":[
      {"id":987654321,"nombre":"Oficina","sistema":"linux","grupo":null},
      {"id":123456789,"nombre":"Este"},
      {"id":-4,"nombre":"malo"},
      {"id":111222333,"nombre":"Casa","grupo":"Familia"}]})");
  auto r = app::equipos_propios(*b.entorno);
  ASSERT_TRUE(r);
  EXPECT_EQ(app::equipos_propios_json(*r).dump(),
            R"([{"id":"987 654 321","nombre":"Oficina","sistema":"linux","recordada":true,"grupo":null},)"
            R"({"id":"111 222 333","nombre":"Casa","sistema":"","recordada":false,"grupo":"Familia"}])");
  auto v = b.transporte.peticiones();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].url, kBase + "/desatendidos");
  EXPECT_EQ(v[0].credencial, "cuenta");
  EXPECT_FALSE(v[0].turno);
  b.transporte.responder(401, "{}");
  EXPECT_FALSE(app::equipos_propios(*b.entorno));
}

TEST(RenombrarPropio, IdNombreYRespuesta) {
  Banco b(false);
  b.llavero.poner(kBase, "cuenta");
  EXPECT_EQ(app::renombrar_propio(*b.entorno, "12345678", "x"), tl::unexpected(std::string("Ese ID no existe.")));
  EXPECT_TRUE(b.transporte.peticiones().empty());
  b.transporte.responder(200, R"({"nombre":"Oficina 2"})");
  EXPECT_EQ(app::renombrar_propio(*b.entorno, "987 654 321", "  Oficina  "), std::string("Oficina 2"));
  b.transporte.responder(200, R"({"nombre":5})");
  EXPECT_EQ(app::renombrar_propio(*b.entorno, "987654321", " Oficina "), std::string("Oficina"));
  auto v = b.transporte.peticiones();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].metodo, app::Metodo::Patch);
  EXPECT_EQ(v[0].url, kBase + "/desatendidos/987654321");
  EXPECT_EQ(v[0].cuerpo, "{\n  \"nombre\": \"Oficina\"\n}");
  Banco fuera(false);
  EXPECT_EQ(app::renombrar_propio(*fuera.entorno, "987654321", "x"),
            tl::unexpected(std::string("Primero entra a tu cuenta.")));
}

}  // namespace
