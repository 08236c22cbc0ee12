#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <future>

#include "anfitrion/admision.hpp"
#include "anfitrion/hmac.hpp"
#include "anfitrion/servicio.hpp"
#include "anfitrion/sesion.hpp"
#include "anfitrion/textos.hpp"
#include "apoyo/anfitrion.hpp"
#include "apoyo/red_local.hpp"

using namespace nucleo;
using namespace prueba;
using Modo = CorridaPrueba::Modo;

namespace {

AccesoDesatendido con_clave(std::string clave) {
  AccesoDesatendido a;
  a.clave = std::move(clave);
  return a;
}

const std::string LLAVE_BOLETO = "llave-de-equipo-0123456789";
constexpr std::uint64_t ID_PROPIO = 123456789;

AccesoDesatendido con_llave(std::string llave = LLAVE_BOLETO) {
  AccesoDesatendido a;
  a.llave_boleto = Bytes(llave.begin(), llave.end());
  return a;
}

std::string hex_de(std::string_view t) {
  static const char* cifras = "0123456789abcdef";
  std::string h;
  for (unsigned char c : t) h += cifras[c >> 4], h += cifras[c & 15];
  return h;
}

std::string clave_de_boleto(const std::string& texto, const std::string& llave = LLAVE_BOLETO) {
  return *firmar_hmac_hex({reinterpret_cast<const std::uint8_t*>(llave.data()), llave.size()},
                          {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()});
}

const std::string BOLETO = "vurno-boleto/1 vence=2000000000 cuenta=7 anfitrion=123456789 correo=ana@ejemplo.es";

ErrorNucleo rechazo(const char* frase) { return ErrorNucleo::rechazado(frase); }

TEST(Admision, CodigoCorrectoYDetencionDuranteLaSesion) {
  std::atomic<int> cloexec{-1};
  AnfitrionPrueba a(config_base(), fabrica(Modo::EsperaDetencion, [&](SesionAdmitida& s) {
                cloexec = ::fcntl(s.acordada.socket.fd(), F_GETFD) & FD_CLOEXEC;
              }));
  auto hilos_en_marcha = contar_hilos();
  auto v = a.por_red_local();
  auto direccion = direccion_de(v.socket.fd());
  auto b = v.entrar("123456");
  ASSERT_TRUE(b) << mostrar_error_nucleo(b.error());
  EXPECT_EQ(*b, BIENVENIDA_PRUEBA);
  ASSERT_TRUE(a.sucesos.esperar(1));
  EXPECT_EQ(a.sucesos.todos()[0], SucesoAnfitrion(suceso::Conectado{"portátil", direccion}));
  ASSERT_TRUE(esperar_que([&] { return cloexec != -1; }));
  EXPECT_EQ(cloexec, FD_CLOEXEC) << "accepted sockets are close-on-exec";
  EXPECT_EQ(hilos_al_asentarse(hilos_en_marcha + 1), hilos_en_marcha + 1) << "one vurno-sesion";
  auto nombres = nombres_de_hilos();
  EXPECT_EQ(std::count(nombres.begin(), nombres.end(), "vurno-red-local"), 1);
  EXPECT_EQ(std::count(nombres.begin(), nombres.end(), "vurno-sesion"), 1);

  a.detener();
  auto adios = v.leer();
  ASSERT_TRUE(adios) << mostrar_error_nucleo(adios.error());
  EXPECT_EQ(*adios, Mensaje(msg::Adios{}));
  EXPECT_EQ(a.sucesos.todos().back(), SucesoAnfitrion(suceso::Desconectado{"portátil", FIN_DETENIDO}));
  EXPECT_EQ(a.sucesos.todos().size(), 2u);
  EXPECT_EQ(hilos_al_asentarse(hilos_en_marcha - 1), hilos_en_marcha - 1) << "session and listener joined";
  EXPECT_FALSE(a.estado->ocupado);
}

TEST(Admision, OcupadoMientrasCorreUnaSesion) {
  AnfitrionPrueba a;
  auto v1 = a.por_red_local();
  ASSERT_TRUE(v1.entrar("123456"));
  ASSERT_TRUE(a.sucesos.esperar(1));

  for (int i = 0; i < 3; ++i) {
    auto v2 = a.por_red_local();
    EXPECT_EQ(v2.entrar("123456").error(), rechazo(FRASE_OCUPADO));
    auto v3 = a.por_llamada(true);
    EXPECT_EQ(v3.entrar("x").error(), rechazo(FRASE_OCUPADO));
  }
  EXPECT_EQ(a.sucesos.todos().size(), 1u) << "a busy refusal raises no event";
  EXPECT_EQ(a.estado->fallos_codigo, 0u);
  EXPECT_EQ(a.estado->fallos_clave, 0u);

  // The first session still holds its channel: its next sealed message opens.
  pollfd p{v1.socket.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  a.detener();
  auto adios = v1.leer();
  ASSERT_TRUE(adios) << mostrar_error_nucleo(adios.error());
  EXPECT_EQ(*adios, Mensaje(msg::Adios{}));
}

TEST(Admision, OcupadoMientrasOtroEsAdmitido) {
  AnfitrionPrueba a;
  auto callado = a.por_red_local();  // connected, says nothing: still being admitted
  ASSERT_TRUE(esperar_que([&] { return a.estado->ocupado.load(); }));
  auto v = a.por_red_local();
  EXPECT_EQ(v.entrar("123456").error(), rechazo(FRASE_OCUPADO));
  callado.socket.cerrar();
  ASSERT_TRUE(a.libre());
  auto despues = a.por_red_local();
  EXPECT_TRUE(despues.entrar("123456"));
}

TEST(Admision, CuatroCodigosMalosYElBuenoConservaElCodigo) {
  AnfitrionPrueba a(config_base(), fabrica(Modo::Termina));
  std::vector<SucesoAnfitrion> esperados;
  for (int i = 0; i < 4; ++i) {
    {
      auto v = a.por_red_local();
      esperados.push_back(suceso::Rechazado{direccion_de(v.socket.fd()), FRASE_CODIGO_EQUIVOCADO});
      EXPECT_EQ(v.entrar("654321").error(), rechazo(FRASE_CODIGO_EQUIVOCADO));
    }
    ASSERT_TRUE(a.libre());
  }
  EXPECT_EQ(a.estado->fallos_codigo, 4u);
  auto v = a.por_red_local();
  ASSERT_TRUE(v.entrar("123456"));
  ASSERT_TRUE(a.libre());
  EXPECT_EQ(a.codigo->leer(), "123456");
  EXPECT_EQ(a.estado->fallos_codigo, 0u) << "a Hola that opens ends the run of failures";
  auto vistos = a.sucesos.todos();
  ASSERT_EQ(vistos.size(), 6u);
  EXPECT_EQ(std::vector(vistos.begin(), vistos.begin() + 4), esperados);
  EXPECT_TRUE(std::holds_alternative<suceso::Conectado>(vistos[4]));
  EXPECT_EQ(vistos[5], SucesoAnfitrion(suceso::Desconectado{"portátil", FIN_PRUEBA}));
}

TEST(Admision, CincoCodigosMalosDanCodigoNuevo) {
  AnfitrionPrueba a(config_base(), fabrica(Modo::Termina));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(a.por_red_local().entrar("654321").error(), rechazo(FRASE_CODIGO_EQUIVOCADO))
        << "the fifth is refused like the rest";
    ASSERT_TRUE(a.libre());
  }
  auto nuevo = a.codigo->leer();
  EXPECT_NE(nuevo, "123456");
  EXPECT_EQ(nuevo.size(), 6u);
  EXPECT_EQ(a.estado->fallos_codigo, 0u);
  auto vistos = a.sucesos.todos();
  ASSERT_EQ(vistos.size(), 6u);
  EXPECT_EQ(vistos[4], SucesoAnfitrion(suceso::CodigoNuevo{nuevo})) << "raised before the refusal's event";
  EXPECT_TRUE(std::holds_alternative<suceso::Rechazado>(vistos[5]));

  EXPECT_EQ(a.por_red_local().entrar("123456").error(), rechazo(FRASE_CODIGO_EQUIVOCADO));
  ASSERT_TRUE(a.libre());
  auto v = a.por_red_local();
  EXPECT_TRUE(v.entrar(nuevo));
}

TEST(Admision, PausaAntesDeRechazarUnSecretoDistinto) {
  auto t = tiempos_rapidos();
  t.apreton.espera_llave_distinta = 300ms;
  t.pausa_maxima = 300ms;
  AnfitrionPrueba a(config_base(), fabrica(Modo::Termina), t);
  auto v = a.por_red_local();
  auto inicio = RelojAnfitrion::now();
  EXPECT_EQ(v.entrar("000000").error(), rechazo(FRASE_CODIGO_EQUIVOCADO));
  EXPECT_GE(RelojAnfitrion::now() - inicio, 300ms);
}

// Misses in a row double the pause up to its cap; a success or a quiet
// minute brings back the first step.
TEST(Admision, LasPausasCrecenConCadaSecretoDistinto) {
  RelojFalso reloj;
  TiemposAnfitrion t;  // the real steps: nothing here sleeps
  t.reloj = reloj.funcion();
  EstadoAnfitrion estado(config_base(), std::make_shared<CodigoCompartido>("123456"), {}, t);
  auto pausas = [&](int n) {
    std::vector<std::int64_t> s;
    for (int i = 0; i < n; ++i) {
      s.push_back(std::chrono::duration_cast<std::chrono::seconds>(pausa_llave_distinta(estado)).count());
      reloj.avanzar(100ms);
    }
    return s;
  };
  EXPECT_EQ(pausas(7), (std::vector<std::int64_t>{1, 2, 4, 8, 16, 30, 30}));
  anotar_acierto(estado, ModoAdmision::Codigo);
  EXPECT_EQ(pausas(2), (std::vector<std::int64_t>{1, 2}));
  reloj.avanzar(59s);
  EXPECT_EQ(pausas(1), (std::vector<std::int64_t>{4})) << "59 s is not a quiet minute";
  reloj.avanzar(60s);
  EXPECT_EQ(pausas(2), (std::vector<std::int64_t>{1, 2}));
}

// The handshake pauses by that rule: wrong codes in a row through the real
// exchange move the row on, and a right code ends it.
TEST(Admision, ElApretonUsaLaPausaQueCrece) {
  auto t = tiempos_rapidos();
  AnfitrionPrueba a(config_base(), fabrica(Modo::Termina), t);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.por_red_local().entrar("000000").error(), rechazo(FRASE_CODIGO_EQUIVOCADO));
    ASSERT_TRUE(a.libre());
  }
  {
    std::lock_guard l(a.estado->mutex_pausas);
    EXPECT_EQ(a.estado->secretos_errados, 3u);
  }
  EXPECT_TRUE(a.por_red_local().entrar("123456"));
  ASSERT_TRUE(a.libre());
  std::lock_guard l(a.estado->mutex_pausas);
  EXPECT_EQ(a.estado->secretos_errados, 0u);
}

TEST(Admision, DesatendidoApagado) {
  struct Caso {
    const char* nombre;
    std::optional<AccesoDesatendido> acceso;
  };
  const Caso casos[] = {
      {"sin acceso", std::nullopt},
      {"clave vacía", con_clave("")},
      {"llave de 15 bytes", con_llave("0123456789abcde")},
      {"llave vacía con clave", [] {
         auto a = con_llave("");
         a.clave = "secreta";
         return a;
       }()},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto config = config_base();
    config.desatendido = c.acceso;
    AnfitrionPrueba a(config);
    EXPECT_EQ(a.por_llamada(true, hex_de(BOLETO)).entrar("").error(), rechazo(FRASE_SIN_DESATENDIDO));
    ASSERT_TRUE(a.libre());
    EXPECT_EQ(a.estado->fallos_clave, 0u);
    EXPECT_TRUE(a.sucesos.todos().empty());
    // The local network keeps using the code.
    auto local = a.por_red_local();
    EXPECT_TRUE(local.entrar("123456"));
  }
}

TEST(Admision, ClaveDesatendida) {
  auto config = config_base();
  config.desatendido = con_clave("clave secreta");
  AnfitrionPrueba a(config, fabrica(Modo::Termina));
  auto v = a.por_llamada(true);
  ASSERT_TRUE(v.entrar("clave secreta"));
  ASSERT_TRUE(a.sucesos.esperar(2));
  EXPECT_EQ(a.sucesos.todos()[0], SucesoAnfitrion(suceso::Conectado{"portátil", "por internet, sin código"}));

  // A call without "unattended" proves the code, like the local network.
  ASSERT_TRUE(a.libre());
  auto con_codigo = a.por_llamada(false);
  EXPECT_TRUE(con_codigo.entrar("123456"));
  ASSERT_TRUE(a.sucesos.esperar(3));
  EXPECT_EQ(a.sucesos.todos()[2], SucesoAnfitrion(suceso::Conectado{"portátil", "por internet"}));
}

TEST(Admision, BloqueoTrasCincoClavesMalas) {
  auto config = config_base();
  config.desatendido = con_clave("clave secreta");
  AnfitrionPrueba a(config, fabrica(Modo::Termina));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(a.por_llamada(true).entrar("otra").error(),
              ErrorNucleo::rechazado(FRASE_CLAVE_EQUIVOCADA, TipoRechazo::ClaveEquivocada));
    ASSERT_TRUE(a.libre());
  }
  EXPECT_EQ(a.estado->fallos_clave, 0u);
  auto rechazados = a.sucesos.todos().size();
  EXPECT_EQ(rechazados, 5u) << "no event for the lock-out itself";

  for (auto avance : {0ms, 599999ms}) {
    a.reloj.avanzar(avance);
    // Refused in answer to the viewer's Apreton: no handshake took place.
    EXPECT_EQ(a.por_llamada(true).entrar("clave secreta").error(), rechazo(FRASE_BLOQUEADO));
    ASSERT_TRUE(a.libre());
  }
  EXPECT_EQ(a.sucesos.todos().size(), rechazados);
  EXPECT_EQ(a.estado->fallos_clave, 0u) << "a lock-out refusal does not count";

  EXPECT_TRUE(a.por_red_local().entrar("123456")) << "code sessions are not locked out";
  ASSERT_TRUE(a.libre());

  a.reloj.avanzar(1ms);
  auto v = a.por_llamada(true);
  EXPECT_TRUE(v.entrar("clave secreta"));
}

TEST(Admision, SinDesatendidoSeDiceAntesQueElBloqueo) {
  AnfitrionPrueba a;
  for (int i = 0; i < 5; ++i) anotar_clave_equivocada(*a.estado);
  ASSERT_TRUE(a.estado->bloqueo_hasta);
  auto v = a.por_llamada(true);
  EXPECT_EQ(v.entrar("x").error(), rechazo(FRASE_SIN_DESATENDIDO));
}

ConfigAnfitrion config_empresa() {
  auto config = config_base();
  config.identidad = Identidad{};
  config.identidad->id = ID_PROPIO;
  config.desatendido = con_llave();
  return config;
}

TEST(Admision, BoletoValido) {
  std::optional<Boleto> visto;
  std::mutex m;
  AnfitrionPrueba a(config_empresa(), fabrica(Modo::Termina, [&](SesionAdmitida& s) {
                std::lock_guard candado(m);
                visto = s.boleto;
              }));
  a.estado->fallos_clave = 3;
  auto v = a.por_llamada(true, hex_de(BOLETO));
  auto b = v.entrar(clave_de_boleto(BOLETO));
  ASSERT_TRUE(b) << mostrar_error_nucleo(b.error());
  ASSERT_TRUE(a.sucesos.esperar(2));
  EXPECT_EQ(a.sucesos.todos()[0],
            SucesoAnfitrion(suceso::Conectado{"ana@ejemplo.es (desde portátil)", "por internet, sin código"}));
  EXPECT_EQ(a.sucesos.todos()[1],
            SucesoAnfitrion(suceso::Desconectado{"ana@ejemplo.es (desde portátil)", FIN_PRUEBA}));
  EXPECT_EQ(a.estado->fallos_clave, 0u);
  std::lock_guard candado(m);
  ASSERT_TRUE(visto);
  EXPECT_EQ(visto->cuenta, 7u);
}

TEST(Admision, BoletoQueNoSirve) {
  const std::string vencido = "vurno-boleto/1 vence=1999999000 cuenta=7 anfitrion=123456789 correo=a";
  const std::string ajeno = "vurno-boleto/1 vence=2000000000 cuenta=7 anfitrion=987654321 correo=a";
  struct Caso {
    const char* nombre;
    std::optional<std::string> boleto;
  };
  const Caso casos[] = {
      {"sin boleto", std::nullopt}, {"vencido", hex_de(vencido)}, {"de otro equipo", hex_de(ajeno)},
      {"hex roto", "abc"},          {"texto suelto", hex_de("hola")},
  };
  AnfitrionPrueba a(config_empresa());
  std::uint32_t cuenta = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Refused before the handshake, whatever the viewer would prove.
    EXPECT_EQ(a.por_llamada(true, c.boleto).entrar(clave_de_boleto(BOLETO)).error(), rechazo(FRASE_BOLETO_INVALIDO));
    ASSERT_TRUE(a.libre());
    if (++cuenta == 5) break;
    EXPECT_EQ(a.estado->fallos_clave, cuenta);
  }
  EXPECT_TRUE(a.sucesos.todos().empty());
  auto v = a.por_llamada(true, hex_de(BOLETO));
  EXPECT_EQ(v.entrar(clave_de_boleto(BOLETO)).error(), rechazo(FRASE_BLOQUEADO)) << "bad permits lock out too";
}

TEST(Admision, BoletoConOtraClave) {
  AnfitrionPrueba a(config_empresa());
  EXPECT_EQ(a.por_llamada(true, hex_de(BOLETO)).entrar(clave_de_boleto(BOLETO, "otra llave de equipo")).error(),
            rechazo(FRASE_BOLETO_AJENO));
  ASSERT_TRUE(a.sucesos.esperar(1));
  EXPECT_EQ(a.sucesos.todos()[0], SucesoAnfitrion(suceso::Rechazado{"por internet", FRASE_BOLETO_AJENO}));
  ASSERT_TRUE(a.libre());
  EXPECT_EQ(a.estado->fallos_clave, 1u);
}

TEST(Admision, SinCorridaTerminaTrasLaBienvenida) {
  AnfitrionPrueba a(config_base(), nullptr);
  auto v = a.por_red_local();
  auto b = v.entrar("123456");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->nombre, "anfitrión de prueba");
  EXPECT_EQ(v.leer().error().red, TipoRed::FinInesperado);
  ASSERT_TRUE(a.libre());
  EXPECT_TRUE(a.sucesos.todos().empty());
}

TEST(Detener, SinSesion) {
  auto hilos = contar_hilos();
  auto descriptores = contar_descriptores();
  std::uint16_t puerto;
  {
    AnfitrionPrueba a;
    puerto = a.servicio->puerto;
    EXPECT_EQ(hilos_al_asentarse(hilos + 1), hilos + 1);
    a.detener();
    EXPECT_EQ(hilos_al_asentarse(hilos), hilos);
    a.detener();  // twice is harmless
    // The port is free again at once.
    auto otra = abrir_red_local(puerto);
    EXPECT_TRUE(otra) << mostrar_error_nucleo(otra.error());
  }
  EXPECT_EQ(contar_descriptores(), descriptores);
}

TEST(Detener, DespiertaAdmisionYRechazoEnCurso) {
  auto t = tiempos_rapidos();
  t.apreton.anfitrion = 30s;
  t.rechazo_ocupado = {30s, 30s};
  AnfitrionPrueba a(config_base(), fabrica(Modo::EsperaDetencion), t);
  auto callado = a.por_red_local();  // in admission, waiting for its Apreton
  ASSERT_TRUE(esperar_que([&] { return a.estado->ocupado.load(); }));
  auto goteo = a.por_red_local();  // busy, and the refusal waits for it to finish
  std::uint8_t b = 0;
  ASSERT_EQ(::send(goteo.socket.fd(), &b, 1, MSG_NOSIGNAL), 1);
  std::this_thread::sleep_for(50ms);

  auto parada = std::async(std::launch::async, [&] { a.detener(); });
  ASSERT_EQ(parada.wait_for(10s), std::future_status::ready) << "the stop waited for a silent peer";
  EXPECT_TRUE(a.sucesos.todos().empty());
  char resto[64];
  EXPECT_LE(::recv(callado.socket.fd(), resto, sizeof resto, 0), 0) << "closed without a word";
}

// A guesser's wrong secret is being paused over: the stop does not sit the
// pause out.
TEST(Detener, NoEsperaLaPausaTrasUnSecretoDistinto) {
  auto t = tiempos_rapidos();
  t.apreton.espera_llave_distinta = std::chrono::hours(1);
  AnfitrionPrueba a(config_base(), fabrica(Modo::Termina), t);
  auto v = a.por_red_local();
  auto canal = preparar_canal_visor(v.socket.fd(), t.apreton);
  ASSERT_TRUE(canal);
  const std::string otro = "000000";
  ASSERT_TRUE(apreton_visor(*canal, {reinterpret_cast<const std::uint8_t*>(otro.data()), otro.size()}, t.apreton));
  ASSERT_TRUE(escribir_mensaje(canal->escritor, HOLA_VISOR));
  // The host has read the greeting that does not open: it is in the pause.
  ASSERT_TRUE(esperar_que([&] { return colas_tcp(a.servicio->puerto, v.socket.fd()).entrada == 0; }));
  auto parada = std::async(std::launch::async, [&] { a.detener(); });
  const bool volvio = parada.wait_for(10s) == std::future_status::ready;
  ::shutdown(v.socket.fd(), SHUT_RDWR);
  parada.wait();
  EXPECT_TRUE(volvio) << "the stop waited out the wrong-secret pause";
}

TEST(Detener, DespuesNoAceptaNada) {
  AnfitrionPrueba a;
  a.detener();
  auto v = a.por_llamada(false);
  char b;
  EXPECT_EQ(::recv(v.socket.fd(), &b, 1, 0), 0) << "closed, nothing sent";
  EXPECT_FALSE(a.estado->ocupado);
}

TEST(RedLocal, PuertoOcupado) {
  auto primera = abrir_red_local(0);
  ASSERT_TRUE(primera);
  auto segunda = abrir_red_local(primera->puerto);
  ASSERT_FALSE(segunda);
  EXPECT_EQ(segunda.error(), ErrorNucleo::de_red(EADDRINUSE));
  EXPECT_TRUE(::fcntl(primera->socket.fd(), F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(primera->socket.fd(), F_GETFD) & FD_CLOEXEC);
}

}  // namespace
