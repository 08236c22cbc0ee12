/*
 * Makes a connected pair of TCP sockets over loopback, by connecting to a temporary listener and
 * accepting that connection. The listener closes when the function returns, and so does every
 * socket opened so far if a step fails.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "puente/puente.hpp"

namespace encuentro {

namespace {

// Must be called right after the failing call, before another one can change errno.
FalloEncuentro fallo_errno() {
  return FalloEncuentro(error_de_red(boost::system::error_code(errno, boost::system::system_category())));
}

bool sin_demora(int fd) {
  int uno = 1;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno) == 0;
}

}  // namespace

ResultadoEncuentro<ParLocal> abrir_par_local() {
  nucleo::Descriptor escucha(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!escucha.valido()) return fallo_errno();
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one; getsockname then writes it into dir, which connect
  // uses below.
  dir.sin_port = 0;
  socklen_t largo = sizeof dir;
  if (::bind(escucha.fd(), reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || ::listen(escucha.fd(), 1) != 0 ||
      ::getsockname(escucha.fd(), reinterpret_cast<sockaddr*>(&dir), &largo) != 0) {
    return fallo_errno();
  }
  nucleo::Descriptor sesion(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sesion.valido()) return fallo_errno();
  // A listening loopback socket completes the connection at once.
  if (::connect(sesion.fd(), reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) return fallo_errno();
  // The session socket's own address, kept to recognise it among accepted peers.
  sockaddr_in propia{};
  largo = sizeof propia;
  if (::getsockname(sesion.fd(), reinterpret_cast<sockaddr*>(&propia), &largo) != 0) return fallo_errno();
  sockaddr_in otro{};
  largo = sizeof otro;
  // Only the bridge's end is non-blocking; the session's end stays blocking.
  nucleo::Descriptor puente(
      ::accept4(escucha.fd(), reinterpret_cast<sockaddr*>(&otro), &largo, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!puente.valido()) return fallo_errno();
  // Any local program may connect to the listener in the meantime; only
  // our own connecting socket may become the session's stream.
  if (otro.sin_addr.s_addr != propia.sin_addr.s_addr || otro.sin_port != propia.sin_port) {
    return FalloEncuentro(ErrorEncuentro::respuesta_invalida(kTextoConexionAjena));
  }
  // Set on both ends, since each one only governs what it sends.
  if (!sin_demora(sesion.fd()) || !sin_demora(puente.fd())) return fallo_errno();
  return ParLocal{std::move(sesion), std::move(puente)};
}

}  // namespace encuentro
