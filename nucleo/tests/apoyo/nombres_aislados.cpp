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

#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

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

// The name server's socket, bound and left open until the child exits;
// unread, queries queue up unanswered.
int puerto_de_nombres() {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(53);
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) return -1;
  return s;
}

// Each query back as its own answer with the response bit and the code
// SERVFAIL, on a thread that lives until the child exits.
bool servidor_fallido(int s) {
  try {
    std::thread([s] {
      for (;;) {
        std::uint8_t paquete[512];
        sockaddr_in de{};
        socklen_t largo = sizeof de;
        auto n = ::recvfrom(s, paquete, sizeof paquete, 0, reinterpret_cast<sockaddr*>(&de), &largo);
        if (n < 12) continue;
        paquete[2] = static_cast<std::uint8_t>(0x80 | (paquete[2] & 0x01));  // QR, RD as asked
        paquete[3] = 0x82;                                                  // RA, SERVFAIL
        ::sendto(s, paquete, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&de), largo);
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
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
  escribir_archivo(ruta_nss, dns == Dns::Ninguno ? "hosts: files\n" : "hosts: files dns\n");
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
        !montar(ruta_resolv, "/etc/resolv.conf") || !montar(ruta_nss, "/etc/nsswitch.conf") || !subir_lo()) {
      salida = SIN_ESPACIOS;
    } else if (int s = puerto_de_nombres(); s < 0 || (dns == Dns::Fallido && !servidor_fallido(s))) {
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
