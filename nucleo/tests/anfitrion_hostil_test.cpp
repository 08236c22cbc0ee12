// A thousand hostile connections in a row, then one real viewer. The host
// must admit the viewer and leave no thread or descriptor behind.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <thread>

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

// Resident and peak memory of this process, host included, in KiB.
struct Memoria {
  long residente = 0, pico = 0;
};
Memoria memoria() {
  Memoria m;
  std::ifstream estado("/proc/self/status");
  std::string linea;
  while (std::getline(estado, linea)) {
    if (linea.rfind("VmRSS:", 0) == 0) m.residente = std::stol(linea.substr(6));
    if (linea.rfind("VmHWM:", 0) == 0) m.pico = std::stol(linea.substr(6));
  }
  return m;
}

// Reads until the host closes the connection; false if it is still open
// when the generous bound passes.
bool cerrada_por_el_anfitrion(int socket, std::chrono::seconds como_mucho = 20s) {
  timeval tv{static_cast<time_t>(como_mucho.count()), 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char resto[512];
  for (;;) {
    auto r = ::recv(socket, resto, sizeof resto, 0);
    if (r > 0) continue;
    return r == 0 || errno == ECONNRESET;
  }
}

Bytes apreton_cualquiera() {
  Spake2 a(LadoSpake::A, {});
  return trama_clara(msg::Apreton{VERSION_PROTOCOLO, Bytes(a.mensaje().begin(), a.mensaje().end())});
}

// Times under which only the bound under test can free the host: the
// handshake's overall read bound is a minute away.
TiemposAnfitrion tiempos_lentos() {
  auto t = tiempos_rapidos();
  t.apreton.anfitrion = 60s;
  t.apreton.primeros = 60s;
  return t;
}

// A frame header announcing 16 MiB before anything is proved: refused on the
// spot, nothing set aside for it, and the next viewer gets in.
TEST(Hostil, CabeceraEnormeSinLlaves) {
  const Bytes apreton = apreton_cualquiera();
  auto tras_el_apreton = [&](Bytes cabeza) {
    Bytes b = apreton;
    b.insert(b.end(), cabeza.begin(), cabeza.end());
    return b;
  };
  const std::pair<const char*, Bytes> casos[] = {
      {"en claro, antes del apretón", {1, 0, 0, 0, CLASE_CLARO}},
      {"sellada, antes del apretón", {1, 0, 0, 0, CLASE_SELLADO}},
      {"en claro, en lugar del hola", tras_el_apreton({1, 0, 0, 0, CLASE_CLARO})},
      // Any Apreton gives the host keys; only the Hola proves the secret.
      {"sellada, en lugar del hola", tras_el_apreton({1, 0, 0, 0, CLASE_SELLADO})},
  };
  AnfitrionPrueba a(config_base(), fabrica(CorridaPrueba::Modo::Termina), tiempos_lentos());
  for (const auto& [nombre, envio] : casos) {
    SCOPED_TRACE(nombre);
    const auto antes = memoria();
    auto s = conectar_local(a.servicio->puerto);
    mandar_todo(s.fd(), envio.data(), envio.size());
    const bool cerrada = cerrada_por_el_anfitrion(s.fd());
    const auto despues = memoria();
    std::printf("%-28s residente %ld -> %ld KiB, pico %ld -> %ld KiB\n", nombre, antes.residente,
                despues.residente, antes.pico, despues.pico);
    EXPECT_TRUE(cerrada) << "the host waited for the 16 MiB";
    ASSERT_TRUE(a.libre());
  }
  auto b = a.por_red_local().entrar(a.codigo->leer());
  ASSERT_TRUE(b) << mostrar_error_nucleo(b.error());
}

// A peer that says nothing, trickles, or stops after its Apreton holds the
// one admission for the short bound only: a real viewer trying just after
// gets in once it has passed, long before the handshake's overall bound.
TEST(Hostil, UnSilencioNoRetieneLaAdmision) {
  auto t = tiempos_lentos();
  t.apreton.primeros = 300ms;
  const Bytes apreton = apreton_cualquiera();
  struct Caso {
    const char* nombre;
    Bytes envio;
    std::chrono::milliseconds goteo;  // zero: all at once
  };
  const Caso casos[] = {
      {"calla", {}, 0ms},
      {"gotea su apretón", apreton, 40ms},
      {"calla tras su apretón", apreton, 0ms},
  };
  AnfitrionPrueba a(config_base(), fabrica(CorridaPrueba::Modo::Termina), t);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto hostil = conectar_local(a.servicio->puerto);
    std::atomic<bool> parar{false};
    std::thread envio([&] {
      for (std::size_t i = 0; i < c.envio.size() && !parar; ++i) {
        if (c.goteo == 0ms) {
          mandar_todo(hostil.fd(), c.envio.data(), c.envio.size());
          break;
        }
        if (::send(hostil.fd(), &c.envio[i], 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(c.goteo);
      }
    });
    ASSERT_TRUE(esperar_que([&] { return a.estado->ocupado.load(); }));
    const auto inicio = std::chrono::steady_clock::now();
    Resultado<msg::Bienvenida> b = Fallo(ErrorNucleo::rechazado(FRASE_OCUPADO));
    while (!b && b.error() == ErrorNucleo::rechazado(FRASE_OCUPADO) &&
           std::chrono::steady_clock::now() - inicio < 20s) {
      b = a.por_red_local().entrar(a.codigo->leer());
      if (!b) std::this_thread::sleep_for(20ms);
    }
    const auto espera = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);
    parar = true;
    envio.join();
    std::printf("%-24s el visor entró a los %lld ms\n", c.nombre, static_cast<long long>(espera.count()));
    ASSERT_TRUE(b) << mostrar_error_nucleo(b.error());
    EXPECT_TRUE(cerrada_por_el_anfitrion(hostil.fd()));
    ASSERT_TRUE(a.libre());
  }
}

// A connection that does not wait for the host to take it; `esperar_conexion`
// then waits a bounded time for it to be set up, and leaves it blocking.
Descriptor conectar_sin_esperar(std::uint16_t puerto) {
  Descriptor s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  dir.sin_port = htons(puerto);
  (void)::connect(s.fd(), reinterpret_cast<sockaddr*>(&dir), sizeof dir);
  return s;
}
bool esperar_conexion(int socket, std::chrono::seconds como_mucho = 10s) {
  pollfd p{socket, POLLOUT, 0};
  int error = 0;
  socklen_t largo = sizeof error;
  if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(como_mucho).count())) != 1 ||
      ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &largo) != 0 || error != 0)
    return false;
  return ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) & ~O_NONBLOCK) == 0;
}

// Busy refusals are not waited out one after another: with many silent
// peers refused while another holds the admission, each refusal, and the
// next viewer's, comes at once, though each drain could last half a minute.
TEST(Hostil, LosRechazosNoHacenCola) {
  constexpr int CALLADOS = 40;
  auto t = tiempos_lentos();
  t.rechazo_ocupado = {30s, 30s};
  const auto hilos = contar_hilos();
  const auto descriptores = contar_descriptores();
  {
    AnfitrionPrueba a(config_base(), fabrica(CorridaPrueba::Modo::Termina), t);
    auto primero = conectar_local(a.servicio->puerto);
    ASSERT_TRUE(esperar_que([&] { return a.estado->ocupado.load(); }));
    // All at once, as a burst comes: more than a short listen queue holds.
    std::vector<Descriptor> callados;
    for (int i = 0; i < CALLADOS; ++i) callados.push_back(conectar_sin_esperar(a.servicio->puerto));
    const auto inicio = std::chrono::steady_clock::now();
    Visor visor(conectar_sin_esperar(a.servicio->puerto));
    ASSERT_TRUE(esperar_conexion(visor.socket.fd())) << "the viewer was kept waiting in the listen queue";
    auto b = visor.entrar(a.codigo->leer());
    const auto espera = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);
    std::printf("tras %d rechazos callados, el visor tuvo el suyo a los %lld ms\n", CALLADOS,
                static_cast<long long>(espera.count()));
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), ErrorNucleo::rechazado(FRASE_OCUPADO));
    // Each silent peer has its refusal too, though none has closed.
    const Bytes rechazo = trama_clara(msg::Rechazo{FRASE_OCUPADO});
    for (auto& c : callados) {
      ASSERT_TRUE(esperar_conexion(c.fd()));
      Bytes llegado(rechazo.size());
      timeval tv{10, 0};
      ::setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ASSERT_EQ(::recv(c.fd(), llegado.data(), llegado.size(), MSG_WAITALL), static_cast<ssize_t>(llegado.size()));
      EXPECT_EQ(llegado, rechazo);
    }
  }
  // The stop closed the drains still running.
  EXPECT_EQ(hilos_al_asentarse(hilos), hilos);
  EXPECT_EQ(contar_descriptores(), descriptores);
}

}  // namespace
