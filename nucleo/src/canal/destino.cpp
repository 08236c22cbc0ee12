#include "canal/destino.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

namespace nucleo {

namespace {

// A frame is a header, a body and a tag: far fewer pieces than this.
constexpr std::size_t PIEZAS_MAXIMAS = 8;

}  // namespace

Resultado<void> DestinoSocket::escribir(std::span<const PiezaTrama> piezas) {
  iovec v[PIEZAS_MAXIMAS];
  std::size_t cuantas = 0;
  for (const auto& p : piezas) {
    if (p.empty()) continue;
    if (cuantas == PIEZAS_MAXIMAS) return Fallo(ErrorNucleo::de_red(EINVAL));
    v[cuantas++] = iovec{const_cast<std::uint8_t*>(p.data()), p.size()};
  }
  std::size_t primera = 0;
  while (primera < cuantas) {
    msghdr m{};
    m.msg_iov = v + primera;
    m.msg_iovlen = cuantas - primera;
    ssize_t r = ::sendmsg(fd_.fd(), &m, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Fallo(ErrorNucleo::de_red(errno));
    }
    if (r == 0) return Fallo(ErrorNucleo::de_red(TipoRed::EscrituraCero));
    // What the socket took comes off the front of the pieces.
    auto hecho = static_cast<std::size_t>(r);
    while (primera < cuantas && hecho >= v[primera].iov_len) hecho -= v[primera++].iov_len;
    if (primera < cuantas) {
      v[primera].iov_base = static_cast<std::uint8_t*>(v[primera].iov_base) + hecho;
      v[primera].iov_len -= hecho;
    }
  }
  return {};
}

}  // namespace nucleo
