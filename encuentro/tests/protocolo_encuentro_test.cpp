// The line protocol without a network: reply classification, presence
// lists, request builders, error texts and the default durations.
#include <gtest/gtest.h>
#include <netdb.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include "cliente/error_encuentro.hpp"
#include "cliente/peticiones.hpp"
#include "cliente/tiempos.hpp"

namespace encuentro {
namespace {

using T = TipoErrorEncuentro;

TEST(ClasificarRespuesta, Tabla) {
  struct Caso {
    const char* respuesta;
    const char* clave;
    std::optional<ErrorEncuentro> error;
  };
  const Caso casos[] = {
      {"OK", "OK", std::nullopt},
      {"OK x", "OK", std::nullopt},
      {"OK ", "OK", std::nullopt},
      {"OKAY", "OK", ErrorEncuentro::respuesta_invalida("OKAY")},
      {"OK\t", "OK", ErrorEncuentro::respuesta_invalida("OK\t")},
      {"ok", "OK", ErrorEncuentro::respuesta_invalida("ok")},
      {"", "OK", ErrorEncuentro::respuesta_invalida("")},
      {"ERROR ", "OK", ErrorEncuentro::texto_servidor("")},
      {"ERROR Ese ID no existe.", "OK", ErrorEncuentro::texto_servidor("Ese ID no existe.")},
      {"ERROR", "OK", ErrorEncuentro::respuesta_invalida("ERROR")},
      {"CUENTA Tu sesión caducó.", "UNIDOS", ErrorEncuentro::texto_cuenta("Tu sesión caducó.")},
      {"CUENTA", "UNIDOS", ErrorEncuentro::respuesta_invalida("CUENTA")},
      {"UNIDOS DIRECTO", "UNIDOS", std::nullopt},
      {"UNIDOSX", "UNIDOS", ErrorEncuentro::respuesta_invalida("UNIDOSX")},
      {"EN-LINEA", "EN-LINEA", std::nullopt},
      {"basura \x01\xff", "OK", ErrorEncuentro::respuesta_invalida("basura \x01\xff")},
      // A keyword that happens to start like a refusal is still the keyword.
      {"ERROR x", "ERROR", std::nullopt},
  };
  for (const auto& c : casos) {
    auto r = clasificar_respuesta(c.respuesta, c.clave);
    if (c.error) {
      ASSERT_FALSE(r) << c.respuesta;
      EXPECT_EQ(r.error(), *c.error) << c.respuesta;
    } else {
      EXPECT_TRUE(r) << c.respuesta;
    }
  }
}

TEST(PermiteDirecta, SoloLaRespuestaExacta) {
  EXPECT_TRUE(permite_directa("UNIDOS DIRECTO"));
  for (const char* r : {"UNIDOS", "UNIDOS directo", "UNIDOS DIRECTO x", "UNIDOS DIRECTO ", "UNIDOS  DIRECTO"}) {
    EXPECT_FALSE(permite_directa(r)) << r;
  }
}

TEST(LeerEnLinea, Tabla) {
  using V = std::vector<std::uint64_t>;
  const std::pair<const char*, V> casos[] = {
      {"EN-LINEA", {}},
      {"EN-LINEA ", {}},
      {"EN-LINEA 123456789,,abc,+987654321", {123456789, 987654321}},
      {"EN-LINEA 5,5,5", {5, 5, 5}},
      {"EN-LINEA  123456789", {}},
      {"EN-LINEA 123456789 ,1", {1}},
      {"EN-LINEA ++1,-1,1", {1}},
      {"EN-LINEA 18446744073709551615,18446744073709551616", {18446744073709551615u}},
      {"EN-LINEA ,", {}},
      {"EN-LINEAX 123456789", {}},
  };
  for (const auto& [respuesta, ids] : casos) {
    EXPECT_EQ(leer_en_linea(respuesta), ids) << respuesta;
  }
}

TEST(Peticiones, Llamar) {
  EXPECT_EQ(peticion_llamar(123456789, std::nullopt, ModoLlamada::Atendida), "LLAMAR 123456789 -");
  EXPECT_EQ(peticion_llamar(123456789, "p4se", ModoLlamada::Atendida), "LLAMAR 123456789 p4se");
  EXPECT_EQ(peticion_llamar(123456789, "p", ModoLlamada::Desatendida), "LLAMAR 123456789 p desatendido");
  EXPECT_EQ(peticion_llamar(123456789, std::nullopt, ModoLlamada::DesatendidaConPermiso, "perm"),
            "LLAMAR 123456789 - desatendido perm");
}

TEST(Peticiones, CampoConEspacioOSaltoSeRechaza) {
  const char* malos[] = {"a b", "a\rb", "a\nb", "", "a\tb", " ", "a\x7f"};
  for (const char* m : malos) {
    auto r = peticion_llamar(123456789, std::string_view(m), ModoLlamada::Atendida);
    ASSERT_FALSE(r) << m;
    EXPECT_EQ(r.error(), ErrorEncuentro::respuesta_invalida(kPaseInvalido));
    auto p = peticion_llamar(123456789, "p", ModoLlamada::DesatendidaConPermiso, m);
    ASSERT_FALSE(p) << m;
    EXPECT_EQ(p.error(), ErrorEncuentro::respuesta_invalida(kPermisoInvalido));
    Identidad i;
    i.id = 123456789;
    auto g = peticion_registrar(i, std::string_view(m));
    ASSERT_FALSE(g) << m;
    EXPECT_EQ(g.error().red, TipoFalloRed::EntradaInvalida);
  }
  EXPECT_FALSE(linea_de_peticion("CONSULTAR 1\r\nCONSULTAR 2"));
  EXPECT_EQ(linea_de_peticion("CONSULTAR 1").value(), "VURNO/4 CONSULTAR 1");
}

TEST(Peticiones, Registrar) {
  Identidad i;
  i.id = 123456789;
  i.ficha.fill(0xab);
  std::string hex(64, 'a');
  for (std::size_t k = 1; k < 64; k += 2) hex[k] = 'b';
  EXPECT_EQ(peticion_registrar(i, std::nullopt).value(), "REGISTRAR 123456789 " + hex);
  EXPECT_EQ(peticion_registrar(i, "pase").value(), "REGISTRAR 123456789 " + hex + " pase");
  EXPECT_EQ(peticion_atender(7), "ATENDER 7");
  EXPECT_EQ(lista_de_ids({123456789, 987654321}), "123456789,987654321");
  EXPECT_EQ(lista_de_ids({}), "");
}

TEST(ErrorEncuentro, Textos) {
  const std::pair<ErrorEncuentro, const char*> casos[] = {
      {ErrorEncuentro::fallo_red(TipoFalloRed::TiempoAgotado), "error de red: timed out"},
      {ErrorEncuentro::fallo_red(TipoFalloRed::FinInesperado), "error de red: unexpected end of file"},
      {ErrorEncuentro::fallo_red(TipoFalloRed::ConexionRechazada), "error de red: connection refused"},
      {ErrorEncuentro::texto_servidor("Ese ID no existe."), "Ese ID no existe."},
      {ErrorEncuentro::texto_cuenta("Vuelve a entrar."), "Vuelve a entrar."},
      {ErrorEncuentro::respuesta_invalida("OKAY"), "respuesta inválida del servidor: OKAY"},
  };
  for (const auto& [error, texto] : casos) {
    EXPECT_EQ(describir_error_encuentro(error), texto);
  }
}

TEST(ErrorEncuentro, ErroresDeLaRedPorClase) {
  namespace asio = boost::asio;
  namespace ws = boost::beast::websocket;
  const std::pair<boost::system::error_code, ErrorEncuentro> casos[] = {
      {asio::error::timed_out, ErrorEncuentro::fallo_red(TipoFalloRed::TiempoAgotado)},
      {boost::beast::error::timeout, ErrorEncuentro::fallo_red(TipoFalloRed::TiempoAgotado)},
      {asio::error::eof, ErrorEncuentro::fallo_red(TipoFalloRed::FinInesperado)},
      {ws::error::closed, ErrorEncuentro::fallo_red(TipoFalloRed::FinInesperado)},
      {asio::ssl::error::stream_truncated, ErrorEncuentro::fallo_red(TipoFalloRed::FinInesperado)},
      {asio::error::connection_refused, ErrorEncuentro::fallo_red(TipoFalloRed::ConexionRechazada)},
      {asio::error::connection_reset, ErrorEncuentro::fallo_red(TipoFalloRed::ConexionReiniciada)},
      {asio::error::host_unreachable, ErrorEncuentro::fallo_red(TipoFalloRed::HostInalcanzable)},
      {asio::error::network_unreachable, ErrorEncuentro::fallo_red(TipoFalloRed::RedInalcanzable)},
      {asio::error::host_not_found, ErrorEncuentro::fallo_red(TipoFalloRed::NombreDesconocido)},
      {ws::error::upgrade_declined, ErrorEncuentro::fallo_red(TipoFalloRed::MejoraRechazada)},
      {ws::error::bad_opcode, ErrorEncuentro::fallo_red(TipoFalloRed::ProtocoloWs)},
      {ws::error::message_too_big, ErrorEncuentro::respuesta_invalida(kTextoRespuestaGrande)},
  };
  for (const auto& [ec, error] : casos) {
    EXPECT_EQ(error_de_red(ec), error) << ec.message();
  }
  // The resolver's failures keep its own text.
  for (int codigo : {EAI_AGAIN, EAI_FAIL, EAI_NONAME}) {
    auto e = error_de_red(boost::system::error_code(codigo, categoria_resolucion()));
    EXPECT_EQ(e.red, TipoFalloRed::NombreDesconocido);
    EXPECT_EQ(describir_error_encuentro(e), std::string("error de red: ") + ::gai_strerror(codigo));
  }
  auto otro = error_de_red(boost::system::error_code(EMFILE, boost::system::system_category()));
  EXPECT_EQ(otro.red, TipoFalloRed::Otro);
  EXPECT_EQ(otro.codigo, EMFILE);
  // Our own wording, never the system's.
  EXPECT_EQ(describir_error_encuentro(otro), "error de red: system error " + std::to_string(EMFILE));
  EXPECT_EQ(error_de_red(asio::error::connection_refused).codigo, ECONNREFUSED);
}

TEST(ErrorEncuentro, AErrorNucleoGuardaLaClaseYElErrno) {
  using nucleo::TipoError;
  using nucleo::TipoRed;
  struct Caso {
    ErrorEncuentro de;
    TipoError tipo;
    TipoRed red;
    int codigo;
    std::string texto;  // empty: not compared
  };
  const Caso casos[] = {
      {ErrorEncuentro::fallo_red(TipoFalloRed::ConexionRechazada), TipoError::Red, TipoRed::Sistema, ECONNREFUSED, ""},
      {ErrorEncuentro::fallo_red(TipoFalloRed::HostInalcanzable), TipoError::Red, TipoRed::Sistema, EHOSTUNREACH, ""},
      {ErrorEncuentro::fallo_red(TipoFalloRed::Otro, EACCES), TipoError::Red, TipoRed::Sistema, EACCES, ""},
      {ErrorEncuentro::fallo_red(TipoFalloRed::TiempoAgotado), TipoError::Red, TipoRed::TiempoAgotado, ETIMEDOUT, ""},
      {ErrorEncuentro::fallo_red(TipoFalloRed::FinInesperado), TipoError::Red, TipoRed::FinInesperado, 0, ""},
      {ErrorEncuentro::fallo_red(TipoFalloRed::Certificado), TipoError::Red, TipoRed::Sistema, 0,
       "server certificate not trusted"},
      {ErrorEncuentro::texto_servidor("Ese equipo no está en línea."), TipoError::Rechazado, TipoRed::Sistema, 0,
       "Ese equipo no está en línea."},
      {ErrorEncuentro::texto_cuenta("Tu sesión venció."), TipoError::Cuenta, TipoRed::Sistema, 0, "Tu sesión venció."},
      {ErrorEncuentro::respuesta_invalida("x"), TipoError::Protocolo, TipoRed::Sistema, 0, "x"},
  };
  for (const auto& c : casos) {
    auto n = a_error_nucleo(c.de);
    EXPECT_EQ(n.tipo, c.tipo) << depurar_error_encuentro(c.de);
    EXPECT_EQ(n.red, c.red) << depurar_error_encuentro(c.de);
    EXPECT_EQ(n.codigo, c.codigo) << depurar_error_encuentro(c.de);
    if (!c.texto.empty()) {
      EXPECT_EQ(n.texto, c.texto);
    }
  }
}

TEST(TiemposEncuentro, ValoresPorDefecto) {
  TiemposEncuentro t;
  EXPECT_EQ(t.conexion, std::chrono::seconds(8));
  EXPECT_EQ(t.respuesta, std::chrono::seconds(20));
}

}  // namespace
}  // namespace encuentro
