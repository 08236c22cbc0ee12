#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "anfitrion/equipo.hpp"
#include "anfitrion/servicio.hpp"
#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/estado.hpp"
#include "apoyo/falsos_estado.hpp"
#include "apoyo/red_local.hpp"
#include "canal/apreton.hpp"
#include "canal/canal.hpp"
#include "estado/equipo.hpp"
#include "estado/eventos.hpp"
#include "estado/frase.hpp"
#include "visor/sesion.hpp"

namespace {

using app::Cuenta;
using app::Empresa;
using app::EstadoEquipo;
using boost::asio::ip::make_address;
namespace suceso = nucleo::suceso;

EstadoEquipo pelado() {
  EstadoEquipo e;
  e.nombre = "portátil";
  e.id = "123 456 789";
  e.codigo = "004217";
  return e;
}

TEST(EstadoEquipo, BytesExactos) {
  EXPECT_EQ(app::escribir_estado_equipo(pelado()),
            "{\"nombre\":\"portátil\",\"id\":\"123 456 789\",\"direcciones\":[],\"puerto\":47800,"
            "\"codigo\":\"004217\",\"servidor\":\"\",\"compartiendo\":false,\"porServicio\":false,"
            "\"siempre\":false,\"sistema\":\"linux\",\"cuenta\":null,\"conCuentas\":false,\"desatendido\":false,"
            "\"empresa\":null,\"tecnico\":null,\"alIniciar\":false,\"administrador\":false,"
            "\"compartirAlAbrir\":false}");

  EstadoEquipo lleno = pelado();
  lleno.direcciones = {"10.8.0.2", "192.168.1.20"};
  lleno.servidor = " example.org ";
  lleno.compartiendo = true;
  lleno.cuenta = Cuenta{"ana@example.org", true};
  lleno.con_cuentas = true;
  lleno.desatendido = true;
  lleno.tecnico = app::Tecnico{"tec@acme.example", "", "Acme", 18446744073709551615ull};
  lleno.al_iniciar = true;
  lleno.compartir_al_abrir = true;
  EXPECT_EQ(app::escribir_estado_equipo(lleno),
            "{\"nombre\":\"portátil\",\"id\":\"123 456 789\",\"direcciones\":[\"10.8.0.2\",\"192.168.1.20\"],"
            "\"puerto\":47800,\"codigo\":\"004217\",\"servidor\":\" example.org \",\"compartiendo\":true,"
            "\"porServicio\":false,\"siempre\":false,\"sistema\":\"linux\","
            "\"cuenta\":{\"correo\":\"ana@example.org\",\"fundador\":true},\"conCuentas\":true,"
            "\"desatendido\":true,\"empresa\":null,"
            "\"tecnico\":{\"correo\":\"tec@acme.example\",\"rol\":\"\",\"empresa\":\"Acme\","
            "\"vence\":18446744073709551615},\"alIniciar\":true,\"administrador\":false,"
            "\"compartirAlAbrir\":true}");

  // A company machine never shows a personal account.
  lleno.empresa = Empresa{"Acme", std::nullopt};
  const std::string texto = app::escribir_estado_equipo(lleno);
  EXPECT_NE(texto.find("\"cuenta\":null,"), std::string::npos) << texto;
  EXPECT_NE(texto.find("\"empresa\":{\"nombre\":\"Acme\",\"grupo\":null}"), std::string::npos) << texto;
}

TEST(EstadoEquipo, DesdeElEstado) {
  prueba::CarpetaTemporal tmp;
  auto estado = prueba::estado_en(tmp / "ajustes.json", " example.org ", true, false);
  estado->cuenta.poner(Cuenta{"ana@example.org", false});
  estado->turno_actual.poner(app::Turno{"ficha-secreta", "tec@acme.example", "jefe", "Acme", 1700000000, {}});

  EstadoEquipo e = app::estado_equipo(*estado);
  EXPECT_EQ(e.nombre, nucleo::nombre_equipo());
  EXPECT_EQ(e.id, "123 456 789");
  EXPECT_EQ(e.codigo, "004217");
  EXPECT_EQ(e.servidor, " example.org ");
  EXPECT_TRUE(e.con_cuentas);
  EXPECT_FALSE(e.compartiendo);
  EXPECT_EQ(e.cuenta, (Cuenta{"ana@example.org", false}));
  EXPECT_EQ(e.tecnico, (app::Tecnico{"tec@acme.example", "jefe", "Acme", 1700000000}));
  EXPECT_TRUE(e.al_iniciar);
  EXPECT_FALSE(e.compartir_al_abrir);
  EXPECT_EQ(app::escribir_estado_equipo(e).find("ficha-secreta"), std::string::npos);

  estado->empresa.poner(Empresa{"Acme", "Ventas"});
  estado->servidor.poner("example.org:9000");
  e = app::estado_equipo(*estado);
  EXPECT_EQ(e.cuenta, std::nullopt);
  EXPECT_EQ(e.empresa, (Empresa{"Acme", "Ventas"}));
  EXPECT_FALSE(e.con_cuentas);

  // The slot's state is read from the slot itself.
  estado->servicio_anfitrion.valor.emplace(prueba::servicio_sin_hilos());
  EXPECT_TRUE(app::estado_equipo(*estado).compartiendo);
  estado->servicio_anfitrion.valor.reset();
}

TEST(DireccionesEquipo, FiltroDeInterfaces) {
  using E = encuentro::directa::EntradaInterfaz;
  const std::vector<E> entradas = {
      {"lo", make_address("127.0.0.1")},      {"eth0", make_address("192.168.1.3")},
      {"eth0", make_address("192.168.1.20")}, {"wg0", make_address("10.8.0.2")},
      {"eth1", make_address("169.254.3.4")},  {"eth0", make_address("fe80::1")},
      {"br0", make_address("192.168.1.20")},  {"eth2", make_address("169.253.0.1")},
  };
  EXPECT_EQ(app::filtrar_direcciones(entradas),
            (std::vector<std::string>{"10.8.0.2", "169.253.0.1", "192.168.1.20", "192.168.1.3"}));
  EXPECT_TRUE(app::filtrar_direcciones({}).empty());
}

TEST(DireccionesEquipo, ListadoReal) {
  auto lista = app::direcciones_equipo();
  EXPECT_TRUE(std::is_sorted(lista.begin(), lista.end()));
  EXPECT_EQ(std::adjacent_find(lista.begin(), lista.end()), lista.end());
  for (const auto& d : lista) {
    in_addr a{};
    ASSERT_EQ(::inet_pton(AF_INET, d.c_str(), &a), 1) << d;
    EXPECT_NE(d.rfind("127.", 0), 0u) << d;
    EXPECT_NE(d.rfind("169.254.", 0), 0u) << d;
  }
}

TEST(EventoAnfitrion, LosOchoTipos) {
  struct Caso {
    nucleo::SucesoAnfitrion suceso;
    std::string carga;
  };
  const Caso casos[] = {
      {suceso::Conectado{"portátil", "127.0.0.1:5000"},
       R"({"tipo":"conectado","visor":"portátil","direccion":"127.0.0.1:5000"})"},
      {suceso::Desconectado{"portátil", "Dejaste de compartir la pantalla."},
       R"({"tipo":"desconectado","visor":"portátil","motivo":"Dejaste de compartir la pantalla."})"},
      {suceso::Rechazado{"por internet", "El código no es el que muestra ese equipo."},
       R"({"tipo":"rechazado","direccion":"por internet","motivo":"El código no es el que muestra ese equipo."})"},
      {suceso::CodigoNuevo{"123456"}, R"({"tipo":"codigoNuevo","codigo":"123456"})"},
      {suceso::Servidor{nucleo::EstadoEnlace::Conectando, "x"},
       R"({"tipo":"servidor","estado":"conectando","detalle":""})"},
      {suceso::Servidor{nucleo::EstadoEnlace::EnLinea, ""}, R"({"tipo":"servidor","estado":"enLinea","detalle":""})"},
      {suceso::Servidor{nucleo::EstadoEnlace::SinConexion, "Se cortó la conexión con el servidor."},
       R"({"tipo":"servidor","estado":"sinConexion","detalle":"Se cortó la conexión con el servidor."})"},
      {suceso::Servidor{nucleo::EstadoEnlace::Rechazado, "no"},
       R"({"tipo":"servidor","estado":"rechazado","detalle":"no"})"},
      {suceso::ArchivoRecibido{"portátil", "a\"b.txt", "/tmp/Brelm Vurno/a\xff\"b.txt"},
       "{\"tipo\":\"archivoRecibido\",\"visor\":\"portátil\",\"nombre\":\"a\\\"b.txt\","
       "\"ruta\":\"/tmp/Brelm Vurno/a\xef\xbf\xbd\\\"b.txt\"}"},
      {suceso::ArchivoLlevado{"p\xc3", "</script>"},
       "{\"tipo\":\"archivoLlevado\",\"visor\":\"p\xef\xbf\xbd\",\"nombre\":\"</script>\"}"},
      {suceso::Bloqueo{nucleo::MotivoBloqueo::Ninguno}, R"({"tipo":"bloqueo","motivo":"ninguno"})"},
      {suceso::Bloqueo{nucleo::MotivoBloqueo::Administrador}, R"({"tipo":"bloqueo","motivo":"administrador"})"},
      {suceso::Bloqueo{nucleo::MotivoBloqueo::Protegida}, R"({"tipo":"bloqueo","motivo":"protegida"})"},
  };
  prueba::EmisorFalso emisor;
  for (const auto& c : casos) app::emitir_evento_anfitrion(emisor, c.suceso);
  auto vistos = emisor.eventos();
  ASSERT_EQ(vistos.size(), std::size(casos));
  for (std::size_t i = 0; i < vistos.size(); ++i) {
    EXPECT_EQ(vistos[i].first, "anfitrion");
    EXPECT_EQ(vistos[i].second, casos[i].carga);
  }
}

// Real errors of the core, made on loopback.
nucleo::ErrorNucleo rehusado() {
  sockaddr_in dir{};
  socklen_t largo = sizeof dir;
  nucleo::Descriptor libre(::socket(AF_INET, SOCK_STREAM, 0));
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(libre.fd(), reinterpret_cast<sockaddr*>(&dir), sizeof dir);
  ::getsockname(libre.fd(), reinterpret_cast<sockaddr*>(&dir), &largo);
  auto r = nucleo::conectar_a_direccion("127.0.0.1:" + std::to_string(ntohs(dir.sin_port)));
  EXPECT_FALSE(r);
  return r ? nucleo::ErrorNucleo{} : r.error();
}

nucleo::ErrorNucleo leer_de(nucleo::Descriptor fd) {
  nucleo::Lector lector(std::move(fd));
  auto r = nucleo::leer_mensaje(lector);
  EXPECT_FALSE(r);
  return r ? nucleo::ErrorNucleo{} : r.error();
}

nucleo::ErrorNucleo cortado() {
  prueba::ConexionLocal par;
  linger l{1, 0};  // close with a reset
  ::setsockopt(par.servidor.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  par.servidor = nucleo::Descriptor();
  return leer_de(std::move(par.cliente));
}

nucleo::ErrorNucleo agotado() {
  prueba::ConexionLocal par;
  EXPECT_TRUE(nucleo::fijar_espera_lectura(par.cliente.fd(), std::chrono::milliseconds(20)));
  return leer_de(std::move(par.cliente));
}

nucleo::ErrorNucleo terminado() {
  prueba::ConexionLocal par;
  const std::uint8_t medio[] = {0, 0, 0, 9, 0};  // a frame that never finishes
  prueba::mandar_todo(par.servidor.fd(), medio, sizeof medio);
  par.servidor = nucleo::Descriptor();
  return leer_de(std::move(par.cliente));
}

nucleo::ErrorNucleo puerto_ocupado() {
  auto primero = nucleo::abrir_red_local(0);
  EXPECT_TRUE(primero);
  if (!primero) return {};
  auto segundo = nucleo::abrir_red_local(primero->puerto);
  EXPECT_FALSE(segundo);
  EXPECT_NE(primero->puerto, nucleo::PUERTO_RED_LOCAL);
  return segundo ? nucleo::ErrorNucleo{} : segundo.error();
}

TEST(FraseDeError, PorTipo) {
  struct Caso {
    const char* nombre;
    nucleo::ErrorNucleo error;
    std::string frase;
  };
  const Caso casos[] = {
      {"rehusado", rehusado(), "Ese equipo no está compartiendo, o su firewall no deja entrar."},
      {"cortado", cortado(), "El otro equipo cortó la conexión."},
      {"fin a medias", terminado(), "El otro equipo cortó la conexión."},
      {"tiempo agotado", agotado(), "Ese equipo no responde. Revisa la dirección y que estén en la misma red."},
      {"red inalcanzable", nucleo::ErrorNucleo::de_red(ENETUNREACH),
       "Ese equipo no responde. Revisa la dirección y que estén en la misma red."},
      {"equipo inalcanzable", nucleo::ErrorNucleo::de_red(EHOSTUNREACH),
       "Ese equipo no responde. Revisa la dirección y que estén en la misma red."},
      // A failed look-up as the viewer reports it: the resolver's words.
      {"resolvedor", nucleo::ErrorNucleo{nucleo::TipoError::Red, ::gai_strerror(EAI_AGAIN), nucleo::TipoRed::Sistema, 0},
       std::string("error de red: ") + ::gai_strerror(EAI_AGAIN)},
      {"puerto ocupado, otro puerto", puerto_ocupado(),
       "Otro programa está usando el puerto 47800. Ciérralo y vuelve a intentar."},
      {"abortada", nucleo::ErrorNucleo::de_red(ECONNABORTED),
       "error de red: " + nucleo::ErrorNucleo::de_red(ECONNABORTED).texto},
      {"sin conexión", nucleo::ErrorNucleo::de_red(ENOTCONN),
       "error de red: " + nucleo::ErrorNucleo::de_red(ENOTCONN).texto},
      {"rechazado", nucleo::ErrorNucleo::rechazado("Ese equipo ya está en otra sesión."),
       "Ese equipo ya está en otra sesión."},
      {"cuenta", nucleo::ErrorNucleo::cuenta("Primero entra a tu cuenta."), "Primero entra a tu cuenta."},
      {"protocolo", nucleo::ErrorNucleo::protocolo("x"), "mensaje inválido: x"},
      // The kind decides, not the text: a refusal worded like a network fault stays as it is.
      {"texto engañoso", nucleo::ErrorNucleo::rechazado("Connection refused"), "Connection refused"},
  };
  for (const auto& c : casos) EXPECT_EQ(app::frase_de_error(c.error), c.frase) << c.nombre;
}

}  // namespace
