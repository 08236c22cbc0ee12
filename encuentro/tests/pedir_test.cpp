// One request against the test server on loopback: the line sent, the
// reply rules, faults and deadlines, and wss certificate checks.
#include <gtest/gtest.h>

#include "apoyo/certificados.hpp"
#include "apoyo/cliente_prueba.hpp"
#include "apoyo/servidor_encuentro.hpp"
#include "cliente/entorno_red.hpp"
#include "llamadas/llamadas.hpp"
#include "cliente/peticiones.hpp"

namespace encuentro {
namespace {

using prueba::Conducta;
using prueba::Final;
using prueba::ServidorEncuentro;
using prueba::Sentido;
using prueba::TipoTrama;

const TiemposEncuentro kCortos{std::chrono::milliseconds(300), std::chrono::milliseconds(300)};

Identidad identidad(std::uint64_t id, std::uint8_t relleno) {
  Identidad i;
  i.id = id;
  i.ficha.fill(relleno);
  return i;
}

bool vio_fin(const std::vector<prueba::Trama>& tramas) {
  for (const auto& t : tramas) {
    if (t.tipo == TipoTrama::Fin) return true;
  }
  return false;
}

TEST(PedirAlServidor, UnaLineaConLaEtiquetaYUnaRespuesta) {
  ServidorEncuentro servidor;
  auto r = prueba::pedir(servidor.servidor(), "CONSULTAR 123456789", "EN-LINEA");
  ASSERT_TRUE(r) << describir_error_encuentro(r.error());
  EXPECT_EQ(r->texto, "EN-LINEA");
  EXPECT_EQ(prueba::textos(servidor.tramas(), Sentido::Entrada), std::vector<std::string>{"VURNO/4 CONSULTAR 123456789"});
}

TEST(PedirAlServidor, RespuestasCrudasSeClasifican) {
  struct Caso {
    const char* respuesta;
    std::optional<ErrorEncuentro> error;
  };
  const Caso casos[] = {
      {"OK", std::nullopt},
      {"OK listo", std::nullopt},
      {"OKAY", ErrorEncuentro::respuesta_invalida("OKAY")},
      {"ERROR No.", ErrorEncuentro::texto_servidor("No.")},
      {"CUENTA Entra otra vez.", ErrorEncuentro::texto_cuenta("Entra otra vez.")},
  };
  ServidorEncuentro servidor;
  for (const auto& c : casos) {
    servidor.agregar_conducta(Conducta("REGISTRAR").contestar(c.respuesta).solo(1));
    auto r = prueba::pedir(servidor.servidor(), "REGISTRAR 123456789 00", "OK");
    if (c.error) {
      ASSERT_FALSE(r) << c.respuesta;
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << c.respuesta;
      EXPECT_EQ(r->texto, c.respuesta);
    }
  }
}

TEST(PedirAlServidor, UnPingAntesDeLaRespuestaNoEstorba) {
  ServidorEncuentro servidor;
  servidor.agregar_conducta(Conducta("CONSULTAR").con_ping_antes());
  auto r = prueba::pedir(servidor.servidor(), "CONSULTAR 1", "EN-LINEA");
  ASSERT_TRUE(r) << describir_error_encuentro(r.error());
  EXPECT_EQ(r->texto, "EN-LINEA");
  // The client answered the Ping on its own.
  EXPECT_TRUE(servidor.esperar([](const auto& tramas) {
    for (const auto& t : tramas) {
      if (t.tipo == TipoTrama::Pong && t.sentido == Sentido::Entrada) return true;
    }
    return false;
  }));
}

TEST(PedirAlServidor, CierreEnVezDeRespuesta) {
  for (Final final : {Final::Cerrar, Final::Cortar}) {
    ServidorEncuentro servidor;
    servidor.agregar_conducta(Conducta().terminar(final));
    auto r = prueba::pedir(servidor.servidor(), "CONSULTAR 1", "EN-LINEA", kCortos);
    ASSERT_FALSE(r);
    EXPECT_EQ(describir_error_encuentro(r.error()), "error de red: unexpected end of file");
    EXPECT_EQ(r.error().red, TipoFalloRed::FinInesperado);
  }
}

TEST(PedirAlServidor, SinMejoraVenceElPlazoDeConexion) {
  ServidorEncuentro servidor;
  servidor.sin_mejora(true);
  auto r = prueba::pedir(servidor.servidor(), "CONSULTAR 1", "EN-LINEA", kCortos);
  ASSERT_FALSE(r);
  EXPECT_EQ(describir_error_encuentro(r.error()), "error de red: timed out");
  EXPECT_TRUE(servidor.tramas().empty());
}

TEST(PedirAlServidor, SilencioTrasLaPeticionVenceElPlazoDeRespuesta) {
  ServidorEncuentro servidor;
  servidor.agregar_conducta(Conducta().terminar(Final::Callar));
  auto r = prueba::pedir(servidor.servidor(), "CONSULTAR 1", "EN-LINEA", kCortos);
  ASSERT_FALSE(r);
  EXPECT_EQ(describir_error_encuentro(r.error()), "error de red: timed out");
  // The request did go out before the wait.
  EXPECT_EQ(prueba::textos(servidor.tramas(), Sentido::Entrada).size(), 1u);
  // The connection is dropped, not left open.
  EXPECT_TRUE(servidor.esperar(vio_fin));
}

TEST(PedirAlServidor, LosPlazosCuentanPorSeparado) {
  // A reply that takes longer than the connection deadline is still in time
  // for the reply deadline.
  ServidorEncuentro servidor;
  servidor.agregar_conducta(Conducta().tras(std::chrono::milliseconds(200)));
  TiemposEncuentro t{std::chrono::milliseconds(150), std::chrono::milliseconds(2000)};
  auto r = prueba::pedir(servidor.servidor(), "CONSULTAR 1", "EN-LINEA", t);
  EXPECT_TRUE(r) << describir_error_encuentro(r.error());
}

TEST(PedirAlServidor, RespuestaDemasiadoGrande) {
  ServidorEncuentro servidor;
  servidor.agregar_conducta(Conducta().contestar("OK " + std::string(kRespuestaMaxima, 'x')));
  auto r = prueba::pedir(servidor.servidor(), "REGISTRAR 1 2", "OK", kCortos);
  ASSERT_FALSE(r);
  EXPECT_EQ(describir_error_encuentro(r.error()), "respuesta inválida del servidor: la respuesta pasa de 64 KiB");
}

TEST(PedirAlServidor, ConexionRechazada) {
  std::string sitio;
  {
    ServidorEncuentro servidor;
    sitio = servidor.servidor();
  }
  auto r = prueba::pedir(sitio, "CONSULTAR 1", "EN-LINEA", kCortos);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorEncuentro::fallo_red(TipoFalloRed::ConexionRechazada));
}

TEST(PedirAlServidor, NadaSaleSiLaPeticionTraeUnSalto) {
  ServidorEncuentro servidor;
  auto r = prueba::pedir(servidor.servidor(), "CONSULTAR 1\nCONSULTAR 2", "EN-LINEA", kCortos);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().red, TipoFalloRed::EntradaInvalida);
  auto otra = prueba::pedir(servidor.servidor(), "CONSULTAR 3", "EN-LINEA");
  ASSERT_TRUE(otra);
  EXPECT_EQ(prueba::textos(servidor.tramas(), Sentido::Entrada), std::vector<std::string>{"VURNO/4 CONSULTAR 3"});
}

TEST(PedirAlServidor, DireccionInutilizable) {
  auto r = prueba::pedir("example.org:70000", "CONSULTAR 1", "EN-LINEA", kCortos);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().red, TipoFalloRed::EntradaInvalida);
}

TEST(PedirAlServidor, RegistroConLaTablaDeCredenciales) {
  ServidorEncuentro servidor;
  Identidad buena = identidad(123456789, 0x11);
  servidor.dar_de_alta(buena);
  auto mala = peticion_registrar(identidad(123456789, 0x22), std::nullopt).value();
  auto r = prueba::pedir(servidor.servidor(), mala, "OK");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tipo, TipoErrorEncuentro::TextoServidor);
  // The credential is nowhere in what a user could see.
  EXPECT_EQ(describir_error_encuentro(r.error()).find("2222"), std::string::npos);

  auto ok = prueba::pedir(servidor.servidor(), peticion_registrar(buena, "pase").value(), "OK");
  ASSERT_TRUE(ok) << describir_error_encuentro(ok.error());
  EXPECT_TRUE(servidor.en_linea(123456789));
  ASSERT_TRUE(prueba::escribir_mensaje(ok->conexion, {false, "PING"}));
  EXPECT_EQ(prueba::leer_mensaje(ok->conexion), (prueba::Mensaje{false, "PONG"}));
}

RespuestaConsulta consultar(const std::string& servidor, const std::string& lista,
                            const TiemposEncuentro& t = {}) {
  auto r = EntornoRed::obtener().esperar<RespuestaConsulta>(
      [&](Enviador<RespuestaConsulta> e) { consultar_en_linea(servidor, lista, std::move(e), t); });
  return std::move(r.value());
}

TEST(ConsultarEnLinea, ListaDelServidor) {
  ServidorEncuentro servidor;
  Identidad a = identidad(123456789, 1), b = identidad(987654321, 2);
  servidor.dar_de_alta(a);
  servidor.dar_de_alta(b);
  auto ra = prueba::pedir(servidor.servidor(), peticion_registrar(a, std::nullopt).value(), "OK");
  auto rb = prueba::pedir(servidor.servidor(), peticion_registrar(b, std::nullopt).value(), "OK");
  ASSERT_TRUE(ra && rb);
  auto lista = consultar(servidor.servidor(), lista_de_ids({987654321, 111111111, 123456789}));
  ASSERT_TRUE(lista);
  EXPECT_EQ(*lista, (std::vector<std::uint64_t>{987654321, 123456789}));
}

TEST(ConsultarEnLinea, PiezasMalasYRepetidas) {
  ServidorEncuentro servidor;
  servidor.agregar_conducta(Conducta().contestar("EN-LINEA 123456789,,abc,+987654321,123456789, 5").solo(1));
  auto lista = consultar(servidor.servidor(), "123456789");
  ASSERT_TRUE(lista);
  EXPECT_EQ(*lista, (std::vector<std::uint64_t>{123456789, 987654321, 123456789}));

  servidor.agregar_conducta(Conducta().contestar("ERROR Demasiadas consultas."));
  auto error = consultar(servidor.servidor(), "123456789");
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error(), ErrorEncuentro::texto_servidor("Demasiadas consultas."));
}

TEST(ConsultarEnLinea, UnaListaConEspaciosNoSale) {
  ServidorEncuentro servidor;
  auto r = consultar(servidor.servidor(), "1 2");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().red, TipoFalloRed::EntradaInvalida);
  EXPECT_TRUE(servidor.tramas().empty());
}

// wss: the certificate is checked against the trusted store and the host
// name; the test trusts its CA through SSL_CERT_FILE only.
class PedirSeguro : public ::testing::Test {
 protected:
  prueba::Certificados de_confianza_ = prueba::crear_certificados("localhost");
  prueba::ConfianzaPrueba confianza_{de_confianza_.ca};
};

TEST_F(PedirSeguro, CertificadoDeConfianza) {
  ServidorEncuentro servidor(prueba::OpcionesServidor::seguro(de_confianza_));
  auto r = prueba::pedir(servidor.servidor(), "CONSULTAR 1", "EN-LINEA");
  ASSERT_TRUE(r) << describir_error_encuentro(r.error());
  EXPECT_TRUE(r->conexion.segura());
  EXPECT_EQ(servidor.ultimo_sni(), "localhost");
}

TEST_F(PedirSeguro, CertificadoDeOtraCa) {
  ServidorEncuentro servidor(prueba::OpcionesServidor::seguro(prueba::crear_certificados("localhost")));
  auto r = prueba::pedir(servidor.servidor(), "CONSULTAR 1", "EN-LINEA", kCortos);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorEncuentro::fallo_red(TipoFalloRed::Certificado));
  EXPECT_EQ(describir_error_encuentro(r.error()), "error de red: server certificate not trusted");
  EXPECT_TRUE(servidor.tramas().empty());
}

TEST_F(PedirSeguro, CertificadoParaOtroNombre) {
  // Same trusted CA, but the name it vouches for is not the one dialled.
  auto ajeno = prueba::crear_certificados("otro.example");
  prueba::ConfianzaPrueba confianza(ajeno.ca);
  ServidorEncuentro servidor(prueba::OpcionesServidor::seguro(ajeno));
  auto r = prueba::pedir(servidor.servidor(), "CONSULTAR 1", "EN-LINEA", kCortos);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().red, TipoFalloRed::Certificado);
}

TEST_F(PedirSeguro, DireccionIpSeComparaConElCertificado) {
  auto por_ip = prueba::crear_certificados("127.0.0.1");
  prueba::ConfianzaPrueba confianza(por_ip.ca);
  ServidorEncuentro servidor(prueba::OpcionesServidor::seguro(por_ip));
  std::string puerto = std::to_string(servidor.puerto());
  auto r = prueba::pedir("wss://127.0.0.1:" + puerto, "CONSULTAR 1", "EN-LINEA");
  EXPECT_TRUE(r) << describir_error_encuentro(r.error());
  // The same server by name: its certificate names only the address.
  auto por_nombre = prueba::pedir("wss://localhost:" + puerto, "CONSULTAR 1", "EN-LINEA", kCortos);
  ASSERT_FALSE(por_nombre);
  EXPECT_EQ(por_nombre.error().red, TipoFalloRed::Certificado);
}

}  // namespace
}  // namespace encuentro
