// A thousand hostile connections in a row, then one real viewer. The host
// must admit the viewer and leave no thread or descriptor behind.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "anfitrion/textos.hpp"
#include "apoyo/anfitrion.hpp"
#include "apoyo/red_local.hpp"
#include "canal/spake2.hpp"
#include "protocolo/codec.hpp"

using namespace nucleo;
using namespace prueba;

namespace {

constexpr int CONEXIONES = 1000;
constexpr std::size_t HILOS_DE_MAS = 3;  // listener, a session, one still ending

Bytes trama_clara(const Mensaje& m) {
  auto cuerpo = *codificar_mensaje(m);
  auto n = static_cast<std::uint32_t>(cuerpo.size() + 1);
  Bytes t{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n), CLASE_CLARO};
  t.insert(t.end(), cuerpo.begin(), cuerpo.end());
  return t;
}

// What each hostile peer sends before it stops talking.
std::vector<std::pair<const char*, Bytes>> envios_hostiles() {
  std::uint32_t semilla = 12345;
  Bytes basura(300);
  for (auto& b : basura) b = static_cast<std::uint8_t>((semilla = semilla * 1103515245 + 12345) >> 16);
  Bytes cortada{0, 0, 0, 100, CLASE_CLARO, 1, 2, 3};
  Bytes sellado_falso{0, 0, 0, 20, CLASE_SELLADO};
  sellado_falso.resize(24, 0xAB);
  Spake2 a(LadoSpake::A, {});
  Bytes parte(a.mensaje().begin(), a.mensaje().end());
  return {
      {"basura", basura},
      {"nada", {}},
      {"largo cero", {0, 0, 0, 0}},
      {"largo uno", {0, 0, 0, 1, 0}},
      {"largo enorme", {0xFF, 0xFF, 0xFF, 0xFF, 0}},
      {"trama cortada", cortada},
      {"clase desconocida", {0, 0, 0, 2, 7, 1}},
      {"sellado antes del apretón", sellado_falso},
      {"hola antes del apretón", trama_clara(msg::Hola{"x", 1, 3, 11})},
      {"apretón de otra versión", trama_clara(msg::Apreton{3, parte})},
      {"apretón sin parte", trama_clara(msg::Apreton{VERSION_PROTOCOLO, {}})},
      {"apretón y basura", [&] {
         auto t = trama_clara(msg::Apreton{VERSION_PROTOCOLO, parte});
         t.insert(t.end(), basura.begin(), basura.begin() + 40);
         return t;
       }()},
  };
}

// Sends, half-closes and reads whatever comes back until the host closes.
void hostil(std::uint16_t puerto, const Bytes& envio) {
  auto s = conectar_local(puerto);
  if (envio.empty()) return;  // connects and hangs up at once
  mandar_todo(s.fd(), envio.data(), envio.size());
  ::shutdown(s.fd(), SHUT_WR);
  timeval tv{5, 0};
  ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char resto[512];
  while (::recv(s.fd(), resto, sizeof resto, 0) > 0) {
  }
}

TEST(Hostil, MilConexionesMalasYLuegoUnVisor) {
  const auto hilos = contar_hilos();
  const auto descriptores = contar_descriptores();
  {
    AnfitrionPrueba a(config_base(), fabrica(CorridaPrueba::Modo::Termina));
    const auto envios = envios_hostiles();
    const std::size_t tipos = envios.size() + 1;  // the last kind proves a wrong code
    int codigos_malos = 0;
    for (int i = 0; i < CONEXIONES; ++i) {
      auto tipo = static_cast<std::size_t>(i) % tipos;
      if (tipo == envios.size()) {
        auto r = a.por_red_local().entrar("no es el código");
        ASSERT_FALSE(r);
        // A refusal either way: the previous peer may still be being served.
        if (r.error() == ErrorNucleo::rechazado(FRASE_CODIGO_EQUIVOCADO))
          ++codigos_malos;
        else
          ASSERT_EQ(r.error(), ErrorNucleo::rechazado(FRASE_OCUPADO));
      } else {
        SCOPED_TRACE(envios[tipo].first);
        hostil(a.servicio->puerto, envios[tipo].second);
      }
      if (i % 100 == 0) {
        ASSERT_LE(contar_hilos(), hilos + HILOS_DE_MAS);
      }
    }
    EXPECT_GT(codigos_malos, 0);

    ASSERT_TRUE(a.libre());
    auto visor = a.por_red_local();
    auto b = visor.entrar(a.codigo->leer());
    ASSERT_TRUE(b) << mostrar_error_nucleo(b.error());
    EXPECT_EQ(*b, BIENVENIDA_PRUEBA);
    // Wrong codes raise CodigoNuevo too: wait for the Conectado itself.
    auto contar_conectados = [&] {
      auto vistos = a.sucesos.todos();
      return std::count_if(vistos.begin(), vistos.end(), [](const SucesoAnfitrion& s) {
        return std::holds_alternative<suceso::Conectado>(s);
      });
    };
    ASSERT_TRUE(esperar_que([&] { return contar_conectados() > 0; }));
    auto conectados = contar_conectados();
    EXPECT_EQ(conectados, 1) << "only the real viewer got in";
    EXPECT_LE(contar_hilos(), hilos + HILOS_DE_MAS);
  }
  EXPECT_EQ(hilos_al_asentarse(hilos), hilos);
  EXPECT_EQ(contar_descriptores(), descriptores);
}

}  // namespace
