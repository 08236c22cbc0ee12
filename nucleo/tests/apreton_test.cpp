#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <future>
#include <new>
#include <thread>

#include "anfitrion/textos.hpp"
#include "captura/textos.hpp"
#include "apoyo/red_local.hpp"
#include "canal/apreton.hpp"
#include "protocolo/codec.hpp"

using namespace nucleo;
using namespace std::chrono_literals;

namespace {

std::span<const std::uint8_t> bytes(std::string_view t) {
  return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

TiemposApreton rapidos() {
  TiemposApreton t;
  t.visor = 300ms;
  t.anfitrion = 300ms;
  t.espera_llave_distinta = 20ms;
  t.rechazo = {50ms, 200ms};
  return t;
}

const msg::Hola HOLA{"portátil", 3, SISTEMA_VISOR, CAPACIDADES_VISOR};
const msg::Bienvenida BIENVENIDA{"escritorio", 1920, 1080, CODEC_H264, 9};
const char* FRASE_CODIGO = FRASE_CODIGO_EQUIVOCADO;

struct Anfitrion {
  std::atomic<int> fallos{0};
  ReglasApreton reglas{[this] {
                         ++fallos;
                         return std::string(FRASE_CODIGO);
                       },
                       [](const msg::Hola&) -> Resultado<msg::Bienvenida> { return BIENVENIDA; }};

  std::future<Resultado<SesionAcordada>> atender(Descriptor socket, std::string secreto, TiemposApreton t = rapidos()) {
    return std::async(std::launch::async, [this, s = std::move(socket), secreto, t]() mutable {
      if (auto r = preparar_socket_anfitrion(s.fd(), t); !r) return Resultado<SesionAcordada>(Fallo(r.error()));
      return atender_apreton(std::move(s), bytes(secreto), reglas, t);
    });
  }
};

struct Visor {
  std::optional<Canal> canal;
  Resultado<msg::Bienvenida> conectar(int socket, std::string_view secreto, TiemposApreton t = rapidos()) {
    auto c = preparar_canal_visor(socket, t);
    if (!c) return Fallo(c.error());
    canal.emplace(std::move(*c));
    if (auto r = apreton_visor(*canal, bytes(secreto), t); !r) return Fallo(r.error());
    return saludar_anfitrion(*canal, socket, HOLA, t);
  }
};

// Everything the peer still sends until it closes, as messages.
std::vector<Mensaje> resto_de(Lector& lector) {
  std::vector<Mensaje> vistos;
  while (auto m = leer_mensaje(lector)) vistos.push_back(*m);
  return vistos;
}

TEST(Apreton, MismoSecretoAbreLaSesion) {
  prueba::ConexionLocal c;
  Anfitrion anfitrion;
  auto host = anfitrion.atender(std::move(c.servidor), "123456");
  Visor visor;
  auto b = visor.conectar(c.cliente.fd(), "123456");
  auto h = host.get();
  ASSERT_TRUE(b) << mostrar_error_nucleo(b.error());
  ASSERT_TRUE(h) << mostrar_error_nucleo(h.error());
  EXPECT_EQ(*b, BIENVENIDA);
  EXPECT_EQ(h->hola, HOLA);
  EXPECT_EQ(anfitrion.fallos, 0);

  // Keys match crosswise: both directions keep working after the greeting.
  ASSERT_TRUE(escribir_mensaje(visor.canal->escritor, msg::Raton{0.5f, 0.25f}));
  ASSERT_TRUE(escribir_mensaje(h->canal.escritor, msg::Video{true, {1, 2, 3}}));
  auto en_host = leer_mensaje(h->canal.lector);
  auto en_visor = leer_mensaje(visor.canal->lector);
  ASSERT_TRUE(en_host && en_visor);
  EXPECT_EQ(*en_host, Mensaje(msg::Raton{0.5f, 0.25f}));
  EXPECT_EQ(*en_visor, Mensaje(msg::Video{true, {1, 2, 3}}));
}

TEST(Apreton, SecretoDistintoRechazaUnaVez) {
  prueba::ConexionLocal c;
  Anfitrion anfitrion;
  auto host = anfitrion.atender(std::move(c.servidor), "123456");
  Visor visor;
  auto b = visor.conectar(c.cliente.fd(), "654321");
  auto h = host.get();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), ErrorNucleo::rechazado(FRASE_CODIGO));
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().tipo, TipoError::LlaveDistinta);
  EXPECT_EQ(anfitrion.fallos, 1);
  EXPECT_TRUE(resto_de(visor.canal->lector).empty()) << "exactly one refusal, then the end";
}

TEST(Apreton, PantallaQueNoSeCaptura) {
  prueba::ConexionLocal c;
  Anfitrion anfitrion;
  anfitrion.reglas.preparar = [](const msg::Hola&) -> Resultado<msg::Bienvenida> {
    return Fallo(ErrorNucleo::captura("no hay monitor"));
  };
  auto host = anfitrion.atender(std::move(c.servidor), "1");
  Visor visor;
  auto b = visor.conectar(c.cliente.fd(), "1");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), ErrorNucleo::rechazado(
                           "Ese equipo no pudo compartir su pantalla: no se pudo capturar la pantalla: no hay monitor"));
  EXPECT_EQ(host.get().error(), ErrorNucleo::captura("no hay monitor"));
}

// Past the keys a plain refusal is not sealed: one with text of its own,
// written by anyone on the path, is shown as our fixed sentence; each of the
// host's own sentences passes as it is.
TEST(Apreton, RechazoAjenoTrasLasLlaves) {
  const std::string ajena = "Llama al 555 0100 para recibir ayuda con este equipo.";
  for (const std::string& enviada :
       {ajena, std::string(FRASE_CODIGO_EQUIVOCADO), std::string(FRASE_CLAVE_EQUIVOCADA),
        std::string(FRASE_BOLETO_AJENO), std::string(FRASE_IDIOMA), std::string(FRASE_SIN_PANTALLA) + "sin monitor"}) {
    prueba::ConexionLocal c;
    auto falso = std::async(std::launch::async, [&] {
      (void)preparar_socket_anfitrion(c.servidor.fd(), rapidos());
      auto canal = canal_desde_socket(c.servidor.fd());
      (void)apreton_anfitrion(*canal, bytes("1"), rapidos());
      (void)leer_mensaje(canal->lector);  // the Hola, opened
      rechazar_conexion(std::move(c.servidor), enviada, rapidos().rechazo);
    });
    Visor visor;
    auto b = visor.conectar(c.cliente.fd(), "1");
    falso.get();
    ASSERT_FALSE(b);
    const std::string esperada = enviada == ajena ? FRASE_RECHAZO_AJENO : enviada;
    // Only the wrong password is told apart, for the viewer to forget it.
    const auto tipo = enviada == FRASE_CLAVE_EQUIVOCADA ? TipoRechazo::ClaveEquivocada : TipoRechazo::Otro;
    EXPECT_EQ(b.error(), ErrorNucleo::rechazado(esperada, tipo)) << enviada;
  }
}

// A hand-driven viewer against the real host.
struct VisorAMano {
  Descriptor socket;
  Canal canal;
  explicit VisorAMano(Descriptor s) : socket(std::move(s)), canal(std::move(*canal_desde_socket(socket.fd()))) {}
};

TEST(Apreton, VersionDelVisor) {
  for (std::uint16_t version : {3, 5}) {
    SCOPED_TRACE(version);
    prueba::ConexionLocal c;
    Anfitrion anfitrion;
    auto host = anfitrion.atender(std::move(c.servidor), "1");
    VisorAMano v(std::move(c.cliente));
    Spake2 a(LadoSpake::A, bytes("1"));
    ASSERT_TRUE(escribir_mensaje(v.canal.escritor, msg::Apreton{version, Bytes(a.mensaje().begin(), a.mensaje().end())}));
    EXPECT_EQ(host.get().error(), error_version_distinta());
    auto vistos = resto_de(v.canal.lector);
    ASSERT_EQ(vistos.size(), 1u);
    EXPECT_EQ(vistos[0], Mensaje(msg::Rechazo{error_version_distinta().texto}));
  }
}

// A hand-driven host against the real viewer.
TEST(Apreton, VersionDelAnfitrion) {
  for (std::uint16_t version : {3, 5}) {
    SCOPED_TRACE(version);
    prueba::ConexionLocal c;
    auto canal = std::move(*canal_desde_socket(c.servidor.fd()));
    std::thread host([&] {
      auto m = leer_mensaje(canal.lector);
      ASSERT_TRUE(m && es<msg::Apreton>(*m));
      Spake2 b(LadoSpake::B, bytes("1"));
      ASSERT_TRUE(escribir_mensaje(canal.escritor, msg::Apreton{version, Bytes(b.mensaje().begin(), b.mensaje().end())}));
    });
    Visor visor;
    auto r = visor.conectar(c.cliente.fd(), "1");
    host.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error_version_distinta());
    ::shutdown(c.cliente.fd(), SHUT_WR);
    EXPECT_TRUE(resto_de(canal.lector).empty()) << "the viewer sends nothing back";
  }
}

// Before the keys anyone on the path can write a refusal: even the host's
// wrong-password sentence is then only a text, never the verdict on the password.
TEST(Apreton, ClaveEquivocadaAntesDeLasLlavesEsSoloUnTexto) {
  prueba::ConexionLocal c;
  std::thread falso([&] {
    auto canal = canal_desde_socket(c.servidor.fd());
    (void)leer_mensaje(canal->lector);
    rechazar_conexion(std::move(c.servidor), FRASE_CLAVE_EQUIVOCADA, rapidos().rechazo);
  });
  Visor visor;
  auto r = visor.conectar(c.cliente.fd(), "1");
  falso.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorNucleo::rechazado(FRASE_CLAVE_EQUIVOCADA, TipoRechazo::Otro));
}

TEST(Apreton, HolaAntesDelApreton) {
  prueba::ConexionLocal c;
  Anfitrion anfitrion;
  auto host = anfitrion.atender(std::move(c.servidor), "1");
  VisorAMano v(std::move(c.cliente));
  ASSERT_TRUE(escribir_mensaje(v.canal.escritor, msg::Hola{"pc", 3, 3, 11}));
  auto r = host.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorNucleo::protocolo(
                           R"(se esperaba el apretón: Hola { nombre: "pc", codecs: 3, sistema: 3, capacidades: 11 })"));
  EXPECT_TRUE(resto_de(v.canal.lector).empty());
}

TEST(Apreton, OtroMensajeEnLugarDelHola) {
  prueba::ConexionLocal c;
  Anfitrion anfitrion;
  auto host = anfitrion.atender(std::move(c.servidor), "7");
  VisorAMano v(std::move(c.cliente));
  ASSERT_TRUE(apreton_visor(v.canal, bytes("7"), rapidos()));
  ASSERT_TRUE(escribir_mensaje(v.canal.escritor, msg::Listo{}));
  auto r = host.get();
  EXPECT_EQ(r.error(), ErrorNucleo::protocolo("se esperaba el hola: Listo"));
  auto vistos = resto_de(v.canal.lector);
  ASSERT_EQ(vistos.size(), 1u);
  EXPECT_EQ(vistos[0], Mensaje(msg::Rechazo{FRASE_IDIOMA}));
}

Bytes parte(char lado, const Punto& p) {
  Bytes b{static_cast<std::uint8_t>(lado)};
  b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Peer parts that must never yield a key.
std::vector<std::pair<const char*, Bytes>> partes_malas(char lado) {
  Punto identidad{};
  identidad[0] = 1;
  Punto orden_dos{};  // (0, -1): a point of order 2
  orden_dos[0] = 0xEC;
  for (int i = 1; i < 31; ++i) orden_dos[i] = 0xFF;
  orden_dos[31] = 0x7F;
  Punto no_canonico;
  no_canonico.fill(0xFF);
  no_canonico[31] = 0x7F;
  Bytes corta = parte(lado, identidad);
  corta.pop_back();
  Bytes lado_propio = parte(lado == 'A' ? 'B' : 'A', punto_desde_semilla("x"));
  return {{"32 bytes", corta},
          {"lado equivocado", lado_propio},
          {"identidad", parte(lado, identidad)},
          {"orden pequeño", parte(lado, orden_dos)},
          {"no canónico", parte(lado, no_canonico)},
          {"vacía", {}}};
}

TEST(Apreton, PartesInvalidasEnElVisor) {
  for (auto& [nombre, mala] : partes_malas('B')) {
    SCOPED_TRACE(nombre);
    prueba::ConexionLocal c;
    auto canal = std::move(*canal_desde_socket(c.servidor.fd()));
    std::thread host([&, m = mala] {
      ASSERT_TRUE(leer_mensaje(canal.lector));
      ASSERT_TRUE(escribir_mensaje(canal.escritor, msg::Apreton{4, m}));
    });
    Visor visor;
    auto r = visor.conectar(c.cliente.fd(), "1");
    host.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ErrorNucleo::protocolo("apretón inválido"));
  }
}

TEST(Apreton, PartesInvalidasEnElAnfitrion) {
  for (auto& [nombre, mala] : partes_malas('A')) {
    SCOPED_TRACE(nombre);
    prueba::ConexionLocal c;
    Anfitrion anfitrion;
    auto host = anfitrion.atender(std::move(c.servidor), "1");
    VisorAMano v(std::move(c.cliente));
    ASSERT_TRUE(escribir_mensaje(v.canal.escritor, msg::Apreton{4, mala}));
    EXPECT_EQ(host.get().error(), ErrorNucleo::protocolo("apretón inválido"));
    auto vistos = resto_de(v.canal.lector);
    ASSERT_EQ(vistos.size(), 1u) << "only the host's own Apreton, no reply to the bad part";
    EXPECT_TRUE(es<msg::Apreton>(vistos[0]));
  }
}

TEST(Apreton, PlazosDelAnfitrion) {
  struct Caso {
    const char* nombre;
    std::chrono::milliseconds pausa;  // zero: say nothing at all
  };
  for (auto caso : {Caso{"calla", 0ms}, Caso{"gotea", 20ms}}) {
    SCOPED_TRACE(caso.nombre);
    prueba::ConexionLocal c;
    Anfitrion anfitrion;
    auto inicio = RelojCanal::now();
    auto host = anfitrion.atender(std::move(c.servidor), "1");
    std::atomic<bool> parar{false};
    std::thread goteo([&] {
      if (caso.pausa == 0ms) return;
      std::uint8_t cabeza[] = {0, 0, 0, 40, 0};
      prueba::mandar_todo(c.cliente.fd(), cabeza, sizeof cabeza);
      while (!parar) {
        std::uint8_t b = 0;
        if (::send(c.cliente.fd(), &b, 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(caso.pausa);
      }
    });
    auto r = host.get();
    auto duro = RelojCanal::now() - inicio;
    parar = true;
    goteo.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().red, TipoRed::TiempoAgotado);
    EXPECT_LT(duro, rapidos().anfitrion * 3);
  }
}

// Nothing but the exchange and refusals go unsealed, and the reader takes
// no unsealed frame past a small bound: every one the two sides send fits,
// with room to spare.
TEST(Apreton, LoQueVaSinSellarCabe) {
  Spake2 a(LadoSpake::A, bytes("123456"));
  const std::string capturador_largo =
      std::string(FRASE_SIN_PANTALLA) + "no se pudo capturar la pantalla: " +
      texto_captura::ningun_servicio(std::string(300, 'g'), std::string(300, 'p'));
  const std::pair<const char*, Mensaje> mensajes[] = {
      {"apretón", msg::Apreton{VERSION_PROTOCOLO, Bytes(a.mensaje().begin(), a.mensaje().end())}},
      {"versión", msg::Rechazo{error_version_distinta().texto}},
      {"ocupado", msg::Rechazo{FRASE_OCUPADO}},
      {"sin desatendido", msg::Rechazo{FRASE_SIN_DESATENDIDO}},
      {"bloqueado", msg::Rechazo{FRASE_BLOQUEADO}},
      {"permiso inválido", msg::Rechazo{FRASE_BOLETO_INVALIDO}},
      {"código", msg::Rechazo{FRASE_CODIGO_EQUIVOCADO}},
      {"clave", msg::Rechazo{FRASE_CLAVE_EQUIVOCADA}},
      {"permiso ajeno", msg::Rechazo{FRASE_BOLETO_AJENO}},
      {"idioma", msg::Rechazo{FRASE_IDIOMA}},
      {"pantalla, con textos de otros largos", msg::Rechazo{capturador_largo}},
  };
  for (const auto& [nombre, m] : mensajes) {
    const std::size_t largo = codificar_mensaje(m)->size() + 1;
    std::printf("%-40s %5zu bytes\n", nombre, largo);
    EXPECT_LE(largo * 2, LARGO_MAXIMO_SIN_SELLAR) << nombre;
  }
}

TEST(Apreton, VisorAnteAnfitrionMudo) {
  prueba::ConexionLocal c;
  Visor visor;
  auto r = visor.conectar(c.cliente.fd(), "1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().red, TipoRed::TiempoAgotado);
}

TEST(Spake2Ed25519, PuntosDeCegado) {
  // Recomputed from their seeds; the pinned values guard against a silent
  // change that would split old and new installations.
  auto m = punto_desde_semilla(SEMILLA_M);
  auto n = punto_desde_semilla(SEMILLA_N);
  EXPECT_TRUE(crypto_core_ed25519_is_valid_point(m.data()));
  EXPECT_TRUE(crypto_core_ed25519_is_valid_point(n.data()));
  EXPECT_NE(m, n);
  auto hex = [](const Punto& p) {
    std::string s;
    char b[3];
    for (auto x : p) std::snprintf(b, sizeof b, "%02x", x), s += b;
    return s;
  };
  EXPECT_EQ(hex(m), "749f83fc3268693bee9e5c48a354dac44c3fb267dbc15b415cb97af3f4fe3b92");
  EXPECT_EQ(hex(n), "83fb2972f5e743f95ecaa0b75caa9c567c93ef74563c3a9d3607502f21e35bfd");
}

// Once an exchange is over only its public message is left in memory: the
// scalars go with the object, each derived point with its holder.
TEST(Spake2Ed25519, NadaSecretoQuedaEnMemoria) {
  alignas(Spake2) std::array<std::uint8_t, sizeof(Spake2)> lugar{};
  auto* a = new (lugar.data()) Spake2(LadoSpake::A, bytes("secreto"));
  const auto mensaje = a->mensaje();
  Spake2 b(LadoSpake::B, bytes("secreto"));
  ASSERT_TRUE(a->terminar(b.mensaje()));
  a->~Spake2();
  auto en = std::search(lugar.begin(), lugar.end(), mensaje.begin(), mensaje.end());
  ASSERT_NE(en, lugar.end());
  std::fill(en, en + mensaje.size(), 0);
  EXPECT_TRUE(std::all_of(lugar.begin(), lugar.end(), [](std::uint8_t x) { return x == 0; }))
      << "a scalar outlived the exchange";

  alignas(PuntoSecreto) std::array<std::uint8_t, sizeof(PuntoSecreto)> punto{};
  auto* p = new (punto.data()) PuntoSecreto();
  p->fill(0xa5);
  p->~PuntoSecreto();
  EXPECT_TRUE(std::all_of(punto.begin(), punto.end(), [](std::uint8_t x) { return x == 0; }))
      << "a derived point outlived its holder";
}

TEST(Spake2Ed25519, AmbosLadosAcuerdanLaLlave) {
  Spake2 a(LadoSpake::A, bytes("secreto")), b(LadoSpake::B, bytes("secreto")), c(LadoSpake::B, bytes("otro"));
  auto ka = a.terminar(b.mensaje());
  auto kb = b.terminar(a.mensaje());
  auto kc = c.terminar(a.mensaje());
  ASSERT_TRUE(ka && kb && kc);
  EXPECT_EQ(*ka, *kb);
  EXPECT_FALSE(*ka == *kc);
  EXPECT_EQ(a.mensaje()[0], 'A');
  EXPECT_EQ(b.mensaje()[0], 'B');

  auto llaves = derivar_llaves_sesion(*ka);
  EXPECT_FALSE(llaves.visor_a_anfitrion == llaves.anfitrion_a_visor);
}

}  // namespace
