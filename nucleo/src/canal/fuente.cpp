/*
 * Reads whatever bytes a connection has ready, up to n, using poll first to hold the wait to a
 * deadline when there is one.
 */
#include "canal/fuente.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace nucleo {

Resultado<std::size_t> FuenteSocket::leer(std::uint8_t* destino, std::size_t n, PlazoLectura plazo) {
  for (;;) {
    if (plazo) {
      // Rounding up makes 0.3 ms left a 1 ms wait, not a timeout; recomputing after EINTR keeps
      // signals from extending the deadline.
      auto queda = std::chrono::ceil<std::chrono::milliseconds>(*plazo - RelojCanal::now()).count();
      if (queda <= 0) return Fallo(ErrorNucleo::de_red(TipoRed::TiempoAgotado));
      pollfd p{fd_.fd(), POLLIN, 0};
      int listo = ::poll(&p, 1, static_cast<int>(std::min<long long>(queda, 1 << 30)));
      if (listo < 0) {
        if (errno == EINTR) continue;
        return Fallo(ErrorNucleo::de_red(errno));
      }
      if (listo == 0) return Fallo(ErrorNucleo::de_red(TipoRed::TiempoAgotado));
    }
    ssize_t r = ::recv(fd_.fd(), destino, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Fallo(ErrorNucleo::de_red(errno));
    }
    return static_cast<std::size_t>(r);
  }
}

}  // namespace nucleo
