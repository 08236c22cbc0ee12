#include "apoyo/espacios_red.hpp"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <random>

#include "apoyo/apagar_red.hpp"

extern char** environ;

namespace prueba {

int ejecutar(const std::string& orden) { return std::system((orden + " >/dev/null 2>&1").c_str()); }

bool entrar_en(const std::string& ns) {
  const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool bien = ::setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return bien;
}

std::optional<std::string> falta_para_espacios() {
  if (geteuid() != 0) return "network namespaces need root";
  if (ejecutar("command -v ip") != 0 || ejecutar("command -v nft") != 0) return "iproute2 or nftables missing";
  EspaciosRed intento;
  if (auto fallo = intento.crear_solo("p")) return "network namespaces cannot be made here: " + *fallo;
  return std::nullopt;
}

EspaciosRed::EspaciosRed() {
  std::random_device azar;
  char t[8];
  std::snprintf(t, sizeof t, "v%04x", azar() & 0xffff);
  tag_ = t;
}

EspaciosRed::~EspaciosRed() {
  if (stun_ > 0) {
    kill(stun_, SIGTERM);
    waitpid(stun_, nullptr, 0);
  }
  for (const auto& n : hechos_) ejecutar("ip netns del " + n);
}

std::string EspaciosRed::ns(const std::string& n) const { return tag_ + "-" + n; }

std::optional<std::string> EspaciosRed::agregar(const std::string& n) {
  if (ejecutar("ip netns add " + ns(n)) != 0) return "ip netns add " + ns(n) + " failed";
  hechos_.push_back(ns(n));
  if (ejecutar("ip -n " + ns(n) + " link set lo up") != 0) return "no loopback in " + ns(n);
  return std::nullopt;
}

std::optional<std::string> EspaciosRed::crear_solo(const std::string& n) {
  if (geteuid() != 0) return "network namespaces need root";
  return agregar(n);
}

std::optional<std::string> EspaciosRed::nft(const std::string& n, const std::string& reglas) {
  const std::string orden = "ip netns exec " + ns(n) + " nft '" + reglas + "'";
  if (ejecutar(orden) != 0) return "nft failed (" + orden + ")";
  return std::nullopt;
}

std::optional<std::string> EspaciosRed::crear_nat(bool aleatorio, bool sin_udp) {
  if (auto falta = falta_para_espacios()) return falta;
  if (ejecutar("command -v turnserver") != 0) return "turnserver (package coturn) missing";
  for (const char* n : {"i", "n1", "n2", "h1", "h2"}) {
    if (auto fallo = agregar(n)) return fallo;
  }
  std::vector<std::string> ordenes;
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
  return lanzar_stun("i", IP_STUN);
}

std::optional<std::string> EspaciosRed::lanzar_stun(const std::string& n, const char* ip) {
  std::vector<std::string> args = {"ip", "netns", "exec", ns(n), "turnserver", "-n", "-S", "-L", ip,
                                   "-p", "3478", "--no-cli", "--no-tls", "--no-dtls", "--no-tcp",
                                   "--no-stdout-log", "--log-file", "/dev/null", "--pidfile", "/dev/null"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&stun_, "ip", nullptr, nullptr, argv.data(), environ) != 0) {
    stun_ = 0;
    return "could not start turnserver";
  }
  return std::nullopt;
}

std::optional<std::string> EspaciosRed::crear_lan(const std::vector<std::string>& equipos) {
  if (auto falta = falta_para_espacios()) return falta;
  if (ejecutar("command -v turnserver") != 0) return "turnserver (package coturn) missing";
  if (auto fallo = agregar("red")) return fallo;
  std::vector<std::string> ordenes = {"ip -n " + ns("red") + " link add br0 type bridge",
                                      "ip -n " + ns("red") + " addr add " + IP_LAN + "/24 dev br0",
                                      "ip -n " + ns("red") + " link set br0 up"};
  for (std::size_t i = 0; i < equipos.size(); ++i) {
    if (auto fallo = agregar(equipos[i])) return fallo;
    const std::string n = ns(equipos[i]), fuera = tag_ + "l" + std::to_string(i), dentro = tag_ + "e" + std::to_string(i);
    ordenes.push_back("ip link add " + dentro + " netns " + n + " type veth peer name " + fuera + " netns " + ns("red"));
    ordenes.push_back("ip -n " + ns("red") + " link set " + fuera + " master br0 up");
    ordenes.push_back("ip -n " + n + " addr add 10.77.0." + std::to_string(2 + i) + "/24 dev " + dentro);
    ordenes.push_back("ip -n " + n + " link set " + dentro + " up");
  }
  for (const auto& o : ordenes) {
    if (ejecutar(o) != 0) return "could not build the namespaces (" + o + ")";
  }
  return lanzar_stun("red", IP_LAN);
}

RedEn::RedEn(std::string n) : ns(std::move(n)) {
  for (auto& h : hilos) h = std::thread([this] {
    if (entrar_en(this->ns)) io.run();
  });
}

RedEn::~RedEn() { encuentro::prueba::apagar_red(io, trabajo, hilos); }

}  // namespace prueba
