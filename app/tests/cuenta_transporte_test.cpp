#include <gtest/gtest.h>

#include <stdlib.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <thread>

#include "apoyo/servicio_cuentas.hpp"
#include "estado/base.hpp"
#include "cuenta/peticiones.hpp"
#include "cuenta/transporte.hpp"

namespace {

using app::TipoErrorCuenta;
using nlohmann::json;
using prueba::Entrega;
using prueba::Respuesta;
using prueba::ServicioCuentas;
using namespace std::chrono_literals;

app::OpcionesTransporte opciones(const ServicioCuentas& s, app::TiemposCuenta t = {2000ms, 3000ms}) {
  app::OpcionesTransporte o;
  o.tiempos = t;
  o.ca_prueba = s.ca();
  o.entorno = [](const char*) { return std::optional<std::string>(); };
  return o;
}

// A port nobody listens on: bound, then closed.
std::uint16_t puerto_cerrado() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

TEST(TransporteCuenta, BaseDelDoble) {
  ServicioCuentas s;
  EXPECT_EQ(app::base_api_de_servidor(s.servidor()), s.base());
}

TEST(TransporteCuenta, CabecerasYCuerpoEnElCable) {
  ServicioCuentas s;
  app::TransporteCurl t(opciones(s));
  app::Secreto cred("cred-1"), turno("tok-2");
  json cuerpo = {{"correo", "ñu@x.org"}, {"codigo", "1"}, {"clave", " c "}, {"factor", nullptr}};
  ASSERT_TRUE(app::enviar_json_cuenta(t, s.base() + "/acceso/verificar", std::nullopt, cuerpo));
  ASSERT_TRUE(app::enviar_con_turno(t, s.base() + "/turno/boleto", cred, turno, json{{"anfitrion", 123456789}}));
  ASSERT_TRUE(app::obtener_json_cuenta(t, s.base() + "/turno/equipos", cred, turno));
  ASSERT_TRUE(app::parchear_json_cuenta(t, s.base() + "/desatendidos/123456789", cred, json{{"nombre", "n"}}));
  ASSERT_TRUE(app::borrar_en_cuenta(t, s.base() + "/turno", cred, turno, true));
  ASSERT_TRUE(app::borrar_en_cuenta(t, s.base() + "/desatendido", cred, std::nullopt, false));
  auto v = s.peticiones();
  ASSERT_EQ(v.size(), 6u);

  auto nombres = [](const prueba::PeticionVista& p) {
    std::vector<std::string> n;
    for (const auto& [k, _] : p.cabeceras) {
      std::string baja;
      for (char c : k) baja += static_cast<char>(std::tolower(c));
      if (baja != "host" && baja != "content-length") n.push_back(baja);
    }
    std::sort(n.begin(), n.end());
    return n;
  };
  using L = std::vector<std::string>;
  EXPECT_EQ(v[0].metodo, "POST");
  EXPECT_EQ(v[0].ruta, "/api/acceso/verificar");
  EXPECT_EQ(nombres(v[0]), (L{"accept", "content-type"}));
  EXPECT_EQ(v[0].cabecera("Accept"), "application/json");
  EXPECT_EQ(v[0].cabecera("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(v[0].cuerpo,
            "{\n  \"clave\": \" c \",\n  \"codigo\": \"1\",\n  \"correo\": \"ñu@x.org\",\n  \"factor\": null\n}");

  EXPECT_EQ(nombres(v[1]), (L{"accept", "authorization", "content-type", "x-turno"}));
  EXPECT_EQ(v[1].cabecera("Authorization"), "Bearer cred-1");
  EXPECT_EQ(v[1].cabecera("X-Turno"), "tok-2");
  EXPECT_EQ(v[1].cuerpo, "{\n  \"anfitrion\": 123456789\n}");

  EXPECT_EQ(v[2].metodo, "GET");
  EXPECT_EQ(nombres(v[2]), (L{"accept", "authorization", "x-turno"}));
  EXPECT_EQ(v[2].cuerpo, "");

  EXPECT_EQ(v[3].metodo, "PATCH");
  EXPECT_EQ(v[3].ruta, "/api/desatendidos/123456789");
  EXPECT_EQ(nombres(v[3]), (L{"accept", "authorization", "content-type"}));
  EXPECT_EQ(v[3].cuerpo, "{\n  \"nombre\": \"n\"\n}");

  EXPECT_EQ(v[4].metodo, "DELETE");
  EXPECT_EQ(nombres(v[4]), (L{"accept", "authorization", "x-turno"}));
  EXPECT_EQ(v[5].metodo, "DELETE");
  EXPECT_EQ(nombres(v[5]), (L{"authorization"}));
}

TEST(TransporteCuenta, CadaEstadoConSuCuerpo) {
  ServicioCuentas s;
  app::TransporteCurl t(opciones(s));
  s.guion("POST", "/acceso", Respuesta::cruda(500, R"({"message":"Caído."})"));
  s.guion("POST", "/acceso", Respuesta::cruda(409, R"({"factor":true})"));
  s.guion("POST", "/acceso", Respuesta::cruda(200, R"({"message":"ok"})"));
  auto r1 = app::enviar_json_cuenta(t, s.base() + "/acceso", std::nullopt, json::object());
  EXPECT_EQ(r1.error(), (app::ErrorCuenta{TipoErrorCuenta::MensajeServidor, "Caído."}));
  auto r2 = app::enviar_json_cuenta(t, s.base() + "/acceso", std::nullopt, json::object());
  EXPECT_EQ(r2.error().tipo, TipoErrorCuenta::FaltaFactor);
  auto r3 = app::enviar_json_cuenta(t, s.base() + "/acceso", std::nullopt, json::object());
  EXPECT_EQ(r3.value(), json({{"message", "ok"}}));
  // A route the API does not have: 404 without a message.
  auto r4 = app::enviar_json_cuenta(t, s.base() + "/nada", std::nullopt, json::object());
  EXPECT_EQ(r4.error().tipo, TipoErrorCuenta::Inalcanzable);
}

// The double answers each call of the API and only those.
TEST(TransporteCuenta, RutasDelDoble) {
  ServicioCuentas s;
  app::TransporteCurl t(opciones(s));
  const app::Secreto cred("c");
  auto enviar = [&](const std::string& metodo, const std::string& camino) {
    const std::string url = s.base() + camino;
    if (metodo == "GET") return app::obtener_json_cuenta(t, url, cred, std::nullopt);
    if (metodo == "DELETE") return app::borrar_en_cuenta(t, url, cred, std::nullopt, true);
    if (metodo == "PATCH") return app::parchear_json_cuenta(t, url, cred, json::object());
    return app::enviar_json_cuenta(t, url, cred, json::object());
  };
  for (const auto& r : prueba::rutas_de_cuentas()) {
    std::string camino = r.camino;
    if (auto i = camino.find("{id}"); i != std::string::npos) camino.replace(i, 4, "123456789");
    EXPECT_TRUE(enviar(r.metodo, camino)) << r.metodo << " " << camino;
  }
  for (auto [metodo, camino] : {std::pair{"GET", "/acceso"}, {"POST", "/desatendidos/x"}, {"POST", "/turno/equipos/1"},
                                {"PATCH", "/desatendidos/"}}) {
    auto r = enviar(metodo, camino);
    ASSERT_FALSE(r) << metodo << " " << camino;
    EXPECT_EQ(r.error().tipo, TipoErrorCuenta::Inalcanzable);
  }
  EXPECT_EQ(prueba::rutas_de_cuentas().size(), 15u);
}

TEST(TransporteCuenta, CuerpoHastaElTope) {
  ServicioCuentas s;
  app::TransporteCurl t(opciones(s, {2000ms, 20000ms}));
  std::string justo = "\"" + std::string(app::kCuerpoMaximo - 2, 'a') + "\"";
  s.guion("POST", "/pase", Respuesta::cruda(200, justo));
  s.guion("POST", "/pase", Respuesta::cruda(200, justo + " "));
  s.guion("POST", "/pase", Respuesta::cruda(500, R"({"message":"m"})" + std::string(app::kCuerpoMaximo, ' ')));
  auto r1 = app::enviar_json_cuenta(t, s.base() + "/pase", std::nullopt, json::object());
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->get<std::string>().size(), app::kCuerpoMaximo - 2);
  auto r2 = app::enviar_json_cuenta(t, s.base() + "/pase", std::nullopt, json::object());
  ASSERT_TRUE(r2);  // the status is kept, the body counts as null
  EXPECT_TRUE(r2->is_null());
  auto r3 = app::enviar_json_cuenta(t, s.base() + "/pase", std::nullopt, json::object());
  EXPECT_EQ(r3.error().tipo, TipoErrorCuenta::Inalcanzable);
}

TEST(TransporteCuenta, CuerpoCortadoTrasElEstado) {
  ServicioCuentas s;
  app::TransporteCurl t(opciones(s));
  Respuesta cortada = Respuesta::cruda(200, R"({"pase":"p","vence":5})");
  cortada.entrega = Entrega::CortarCuerpo;
  s.guion("POST", "/pase", cortada);
  auto r = app::enviar_json_cuenta(t, s.base() + "/pase", std::nullopt, json::object());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
}

TEST(TransporteCuenta, SinRespuestaUsableEsInalcanzable) {
  struct Caso {
    const char* nombre;
    prueba::Certificado certificado;
    std::optional<Entrega> entrega;
  } casos[] = {
      {"CA desconocida", prueba::Certificado::CaAjena, std::nullopt},
      {"otro nombre", prueba::Certificado::NombreAjeno, std::nullopt},
      {"cierra antes del estado", prueba::Certificado::Propio, Entrega::CerrarAntes},
      {"se calla", prueba::Certificado::Propio, Entrega::Callar},
  };
  for (const auto& c : casos) {
    ServicioCuentas s(c.certificado);
    if (c.entrega) s.guion("POST", "/acceso", Respuesta::con(*c.entrega));
    app::TransporteCurl t(opciones(s, {500ms, 500ms}));
    auto r = app::enviar_json_cuenta(t, s.base() + "/acceso", std::nullopt, json::object());
    ASSERT_FALSE(r) << c.nombre;
    EXPECT_EQ(r.error().tipo, TipoErrorCuenta::Inalcanzable) << c.nombre;
  }
  // Nobody listening.
  app::OpcionesTransporte o;
  o.entorno = [](const char*) { return std::optional<std::string>(); };
  app::TransporteCurl t(o);
  auto r = app::enviar_json_cuenta(t, "https://localhost:" + std::to_string(puerto_cerrado()) + "/api/acceso",
                                   std::nullopt, json::object());
  EXPECT_EQ(r.error().tipo, TipoErrorCuenta::Inalcanzable);
  // Only HTTPS leaves.
  ServicioCuentas s;
  app::TransporteCurl t2(opciones(s));
  auto plano = app::enviar_json_cuenta(t2, "http://localhost:" + std::to_string(s.puerto()) + "/api/acceso",
                                       std::nullopt, json::object());
  EXPECT_EQ(plano.error().tipo, TipoErrorCuenta::Inalcanzable);
  EXPECT_TRUE(s.peticiones().empty());
}

TEST(TransporteCuenta, LaParadaCortaUnaPeticionColgada) {
  ServicioCuentas s;
  s.guion("POST", "/acceso", Respuesta::con(Entrega::Callar));
  // Time-outs long enough that only the stop can end it within the test.
  app::TransporteCurl t(opciones(s, {60000ms, 120000ms}));
  std::stop_source fuente;
  std::thread parar([&] {
    s.esperar_peticiones(1);
    fuente.request_stop();
  });
  auto r = app::enviar_json_cuenta(t, s.base() + "/acceso", std::nullopt, json::object(), fuente.get_token());
  parar.join();
  EXPECT_EQ(r.error().tipo, TipoErrorCuenta::Inalcanzable);
}

TEST(TransporteCuenta, RedireccionNoSeSigue) {
  ServicioCuentas primero, segundo;
  Respuesta r = Respuesta::cruda(302, "");
  r.cabeceras.emplace_back("Location", segundo.base() + "/acceso");
  primero.guion("POST", "/acceso", r);
  app::OpcionesTransporte o = opciones(primero);
  app::TransporteCurl t(o);
  auto resultado = app::enviar_json_cuenta(t, primero.base() + "/acceso", std::nullopt, json::object());
  EXPECT_EQ(resultado.error().tipo, TipoErrorCuenta::Inalcanzable);
  EXPECT_EQ(primero.peticiones().size(), 1u);
  EXPECT_TRUE(segundo.peticiones().empty());
}

// The proxy comes from the real environment.
class ConEntorno : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* n : {"HTTPS_PROXY", "NO_PROXY", "ALL_PROXY", "https_proxy", "all_proxy", "http_proxy",
                          "HTTP_PROXY", "no_proxy"})
      unsetenv(n);
  }
};

TEST_F(ConEntorno, ProxyMuertoONoUsado) {
  for (const char* n : {"ALL_PROXY", "all_proxy", "https_proxy", "http_proxy", "HTTP_PROXY", "no_proxy"}) unsetenv(n);
  ServicioCuentas s;
  app::OpcionesTransporte o;
  o.tiempos = {2000ms, 3000ms};
  o.ca_prueba = s.ca();
  app::TransporteCurl t(o);
  setenv("HTTPS_PROXY", ("http://127.0.0.1:" + std::to_string(puerto_cerrado())).c_str(), 1);
  unsetenv("NO_PROXY");
  auto r = app::enviar_json_cuenta(t, s.base() + "/acceso", std::nullopt, json::object());
  EXPECT_EQ(r.error().tipo, TipoErrorCuenta::Inalcanzable);
  EXPECT_TRUE(s.peticiones().empty());
  setenv("NO_PROXY", "localhost", 1);
  EXPECT_TRUE(app::enviar_json_cuenta(t, s.base() + "/acceso", std::nullopt, json::object()));
  EXPECT_EQ(s.peticiones().size(), 1u);
}

}  // namespace
