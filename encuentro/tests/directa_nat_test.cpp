#include <utility>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apoyo/apagar_red.hpp"
#include "apoyo/relevo_falso.hpp"

extern char** environ;

namespace encuentro::directa {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using prueba::Lado;
using prueba::opciones;
using prueba::tiempos_de_prueba;
using prueba::unir;
using namespace std::chrono_literals;

// Two machines, each behind its own address-translating router, on one
// "internet" bridge that also holds a STUN server:
//
//   h1 10.1.0.2 -- n1 (10.1.0.1 | 198.51.100.1) --+
//                                                  br0 198.51.100.100 (STUN)
//   h2 10.2.0.2 -- n2 (10.2.0.1 | 198.51.100.2) --+
//
// The routers masquerade with nftables and, like home routers, drop what
// comes in unasked (so a peer's early packet leaves no connection-tracking
// entry that would push our mapping to another port); `aleatorio` gives each
// new mapping a random port, `sin_udp` drops forwarded UDP but STUN's.
constexpr const char* IP_STUN = "198.51.100.100";

int ejecutar(const std::string& orden) { return std::system((orden + " >/dev/null 2>&1").c_str()); }

bool entrar_en(const std::string& ns) {
  const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool bien = ::setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return bien;
}

class Redes {
 public:
  Redes() {
    std::random_device azar;
    char t[8];
    std::snprintf(t, sizeof t, "v%04x", azar() & 0xffff);
    tag_ = t;
  }
  ~Redes() {
    if (stun_ > 0) {
      kill(stun_, SIGTERM);
      waitpid(stun_, nullptr, 0);
    }
    for (const char* n : {"i", "n1", "n2", "h1", "h2"}) ejecutar("ip netns del " + ns(n));
  }
  std::string ns(const std::string& n) const { return tag_ + "-" + n; }

  // Nothing, or why the namespaces could not be made.
  std::optional<std::string> crear(bool aleatorio, bool sin_udp) {
    if (geteuid() != 0) return "network namespaces need root";
    if (ejecutar("command -v ip") != 0 || ejecutar("command -v nft") != 0) return "iproute2 or nftables missing";
    if (ejecutar("command -v turnserver") != 0) return "turnserver (package coturn) missing";
    std::vector<std::string> ordenes;
    for (const char* n : {"i", "n1", "n2", "h1", "h2"}) {
      ordenes.push_back("ip netns add " + ns(n));
      ordenes.push_back("ip -n " + ns(n) + " link set lo up");
    }
    ordenes.push_back("ip -n " + ns("i") + " link add br0 type bridge");
    ordenes.push_back("ip -n " + ns("i") + " addr add " + IP_STUN + "/24 dev br0");
    ordenes.push_back("ip -n " + ns("i") + " link set br0 up");
    for (const std::string k : {"1", "2"}) {
      const std::string n = ns("n" + k), h = ns("h" + k), wan = tag_ + k + "w", lan = tag_ + k + "l";
      ordenes.push_back("ip link add " + wan + " netns " + n + " type veth peer name " + tag_ + k + "b netns " + ns("i"));
      ordenes.push_back("ip -n " + ns("i") + " link set " + tag_ + k + "b master br0 up");
      ordenes.push_back("ip -n " + n + " addr add 198.51.100." + k + "/24 dev " + wan);
      ordenes.push_back("ip -n " + n + " link set " + wan + " up");
      ordenes.push_back("ip link add " + lan + " netns " + n + " type veth peer name " + tag_ + k + "h netns " + h);
      ordenes.push_back("ip -n " + n + " addr add 10." + k + ".0.1/24 dev " + lan);
      ordenes.push_back("ip -n " + n + " link set " + lan + " up");
      ordenes.push_back("ip -n " + h + " addr add 10." + k + ".0.2/24 dev " + tag_ + k + "h");
      ordenes.push_back("ip -n " + h + " link set " + tag_ + k + "h up");
      ordenes.push_back("ip -n " + h + " route add default via 10." + k + ".0.1");
      ordenes.push_back("ip netns exec " + n + " sysctl -qw net.ipv4.ip_forward=1");
      std::string nft = "add table ip nat; add chain ip nat post { type nat hook postrouting priority 100; }; "
                        "add rule ip nat post oifname \"" + wan + "\" masquerade" + (aleatorio ? " random" : "") + "; "
                        // A home router's firewall: nothing new comes in from outside.
                        "add table ip filtro; add chain ip filtro entrada { type filter hook input priority 0; }; "
                        "add rule ip filtro entrada iifname \"" + wan + "\" ct state new drop;";
      if (sin_udp) {
        nft += " add chain ip filtro paso { type filter hook forward priority 0; }; "
               "add rule ip filtro paso meta l4proto udp ip saddr != " + std::string(IP_STUN) + " ip daddr != " +
               std::string(IP_STUN) + " drop;";
      }
      ordenes.push_back("ip netns exec " + n + " nft '" + nft + "'");
    }
    for (const auto& o : ordenes) {
      if (ejecutar(o) != 0) return "could not build the namespaces (" + o + ")";
    }
    std::vector<std::string> args = {"ip", "netns", "exec", ns("i"), "turnserver", "-n", "-S", "-L", IP_STUN,
                                     "-p", "3478", "--no-cli", "--no-tls", "--no-dtls", "--no-tcp",
                                     "--no-stdout-log", "--log-file", "/dev/null", "--pidfile", "/dev/null"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&stun_, "ip", nullptr, nullptr, argv.data(), environ) != 0) return "could not start turnserver";
    return std::nullopt;
  }

 private:
  std::string tag_;
  pid_t stun_ = 0;
};

// The network run time of one machine: its two threads live in its namespace,
// so every socket the task opens belongs there.
struct RedEn {
  explicit RedEn(std::string ns) : ns(std::move(ns)) {
    for (auto& h : hilos) h = std::thread([this] {
      if (entrar_en(this->ns)) io.run();
    });
  }
  ~RedEn() {
    prueba::apagar_red(io, trabajo, hilos);
  }
  std::string ns;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> trabajo = asio::make_work_guard(io);
  std::thread hilos[2];
};

// The STUN server answers once the routers pass its traffic.
bool stun_responde(RedEn& red) {
  const std::string servidor = std::string(IP_STUN) + ":3478";
  for (int i = 0; i < 50; ++i) {
    auto r = std::make_shared<std::promise<std::vector<DireccionUdp>>>();
    auto f = r->get_future();
    asio::post(red.io, [&red, r, servidor] {
      auto socket = std::make_shared<udp::socket>(red.io, udp::endpoint(udp::v4(), 0));
      asio::co_spawn(red.io, consultar_stun(*socket, Reloj::now() + 100ms, {servidor}),
                     [socket, r](std::exception_ptr, std::vector<DireccionUdp> v) { r->set_value(v); });
    });
    if (!f.get().empty()) return true;
  }
  return false;
}

struct Sesion {
  ResultadoDirecta anfitrion, visor;
  std::optional<Candidatos> texto_anfitrion, texto_visor;
};

Sesion intentar_sesion(bool aleatorio, bool sin_udp) {
  Redes redes;
  if (auto fallo = redes.crear(aleatorio, sin_udp)) {
    ADD_FAILURE() << "skip: " << *fallo;  // turned into a skip by the caller
    return {ResultadoDirecta::Detenida, ResultadoDirecta::Detenida, {}, {}};
  }
  RedEn h1(redes.ns("h1")), h2(redes.ns("h2"));
  EXPECT_TRUE(stun_responde(h1) && stun_responde(h2)) << "the STUN server behind the routers did not answer";

  auto t = tiempos_de_prueba();
  t.servidores_stun = {std::string(IP_STUN) + ":3478"};
  auto oa = opciones(true), ov = opciones(false);
  oa.remoto = ov.remoto = true;
  Lado anfitrion, visor;
  unir(anfitrion, visor);
  auto entrega_a = anfitrion.relevo->entrega();
  auto entrega_v = visor.relevo->entrega();
  anfitrion.lanzar(h1.io.get_executor(), oa, t);
  visor.lanzar(h2.io.get_executor(), ov, t);
  Sesion s{anfitrion.fin(), visor.fin(), leer_candidatos(anfitrion.relevo->primer_enviado()),
           leer_candidatos(visor.relevo->primer_enviado())};
  if (s.anfitrion == ResultadoDirecta::Entregado && s.visor == ResultadoDirecta::Entregado) {
    auto fa = entrega_a.get();
    auto fv = entrega_v.get();
    const std::vector<std::uint8_t> b = {'p', 'a', 's', 'o'};
    asio::async_write(fv->escritura, asio::buffer(b), asio::use_future).get();
    std::vector<std::uint8_t> leido(b.size());
    asio::async_read(fa->lectura, asio::buffer(leido), asio::use_future).get();
    EXPECT_EQ(leido, b);
  }
  return s;
}

bool se_puede() {
  Redes r;
  if (geteuid() != 0) return false;
  return ejecutar("ip netns add " + r.ns("i")) == 0;
}

#define SALTAR_SIN_ESPACIOS()                                                                    \
  if (!se_puede()) GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2)"; \
  if (ejecutar("command -v nft") != 0 || ejecutar("command -v turnserver") != 0)                  \
  GTEST_SKIP() << "nftables or coturn is not installed"

TEST(DirectaNat, LaPerforacionAtraviesaDosRoutersQueTraducenDirecciones) {
  SALTAR_SIN_ESPACIOS();
  const Sesion s = intentar_sesion(false, false);
  EXPECT_EQ(nombre_resultado(s.anfitrion), "Entregado");
  EXPECT_EQ(nombre_resultado(s.visor), "Entregado");
  ASSERT_TRUE(s.texto_anfitrion && s.texto_visor);
  // Interface address first, then the router's public address from STUN.
  ASSERT_EQ(s.texto_anfitrion->direcciones.size(), 2u);
  EXPECT_EQ(s.texto_anfitrion->direcciones[0].address().to_string(), "10.1.0.2");
  EXPECT_EQ(s.texto_anfitrion->direcciones[1].address().to_string(), "198.51.100.1");
  ASSERT_EQ(s.texto_visor->direcciones.size(), 2u);
  EXPECT_EQ(s.texto_visor->direcciones[1].address().to_string(), "198.51.100.2");
}

TEST(DirectaNat, ConPuertosAleatoriosLaSesionSeQuedaEnElRelevo) {
  SALTAR_SIN_ESPACIOS();
  const Sesion s = intentar_sesion(true, false);
  EXPECT_EQ(nombre_resultado(s.anfitrion), "SinConexion");
  EXPECT_EQ(nombre_resultado(s.visor), "SinConexion");
}

TEST(DirectaNat, SinUdpLaSesionSeQuedaEnElRelevo) {
  SALTAR_SIN_ESPACIOS();
  const Sesion s = intentar_sesion(false, true);
  EXPECT_EQ(nombre_resultado(s.anfitrion), "SinConexion");
  EXPECT_EQ(nombre_resultado(s.visor), "SinConexion");
}

}  // namespace
}  // namespace encuentro::directa
