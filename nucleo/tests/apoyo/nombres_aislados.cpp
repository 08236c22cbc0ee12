#include "apoyo/nombres_aislados.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "apoyo/carpeta_temporal.hpp"

namespace prueba {

namespace {

constexpr const char* SIN_ESPACIOS = "\x01sin espacios";

bool subir_lo() {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  ::close(s);
  return ok;
}

// Bound and never read: queries queue up unanswered. Left open until the
// child exits.
bool servidor_mudo() {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(53);
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0;
}

bool montar(const std::string& desde, const char* sobre) {
  return ::mount(desde.c_str(), sobre, nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

std::optional<std::string> en_hijo_aislado(const std::string& hosts, Dns dns,
                                           const std::function<std::string()>& prueba) {
  CarpetaTemporal carpeta;
  const std::string ruta_hosts = carpeta / "hosts";
  const std::string ruta_resolv = carpeta / "resolv.conf";
  const std::string ruta_nss = carpeta / "nsswitch.conf";
  escribir_archivo(ruta_hosts, hosts);
  // Long enough that only the caller's own deadline can end a look-up.
  escribir_archivo(ruta_resolv, "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
  escribir_archivo(ruta_nss, dns == Dns::Mudo ? "hosts: files dns\n" : "hosts: files\n");
  int tubo[2];
  if (::pipe(tubo) != 0) return std::nullopt;
  pid_t hijo = ::fork();
  if (hijo < 0) {
    ::close(tubo[0]);
    ::close(tubo[1]);
    return std::nullopt;
  }
  if (hijo == 0) {
    ::close(tubo[0]);
    std::string salida;
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !montar(ruta_hosts, "/etc/hosts") ||
        !montar(ruta_resolv, "/etc/resolv.conf") || !montar(ruta_nss, "/etc/nsswitch.conf") || !subir_lo() ||
        !servidor_mudo()) {
      salida = SIN_ESPACIOS;
    } else {
      salida = prueba();
    }
    (void)!::write(tubo[1], salida.data(), salida.size());
    // Whatever the test left running (a look-up still waiting) goes with the child.
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::string leido;
  char buf[256];
  ssize_t n;
  while ((n = ::read(tubo[0], buf, sizeof buf)) > 0) leido.append(buf, static_cast<std::size_t>(n));
  ::close(tubo[0]);
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  if (leido == SIN_ESPACIOS) return std::nullopt;
  return leido;
}

}  // namespace prueba
