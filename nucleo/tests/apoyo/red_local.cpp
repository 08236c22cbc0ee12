#include "apoyo/red_local.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace prueba {

ConexionLocal::ConexionLocal() {
  int escucha = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t largo = sizeof dir;
  if (escucha < 0 || ::bind(escucha, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || ::listen(escucha, 1) != 0 ||
      ::getsockname(escucha, reinterpret_cast<sockaddr*>(&dir), &largo) != 0)
    std::abort();
  int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (c < 0 || ::connect(c, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) std::abort();
  int s = ::accept4(escucha, nullptr, nullptr, SOCK_CLOEXEC);
  if (s < 0) std::abort();
  ::close(escucha);
  cliente = nucleo::Descriptor(c);
  servidor = nucleo::Descriptor(s);
}

void mandar_todo(int fd, const void* datos, std::size_t n) {
  auto* p = static_cast<const std::uint8_t*>(datos);
  while (n > 0) {
    ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    ASSERT_GT(r, 0);
    p += r, n -= static_cast<std::size_t>(r);
  }
}

}  // namespace prueba
