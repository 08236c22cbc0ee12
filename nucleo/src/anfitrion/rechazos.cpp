#include "anfitrion/rechazos.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace nucleo {

void RechazosEnCurso::rechazar(Descriptor socket, const std::string& motivo) {
  // Nothing here may wait on the peer: the Rechazo is small enough for any
  // fresh socket's buffer, and a write that would block is given up.
  int banderas = ::fcntl(socket.fd(), F_GETFL);
  if (banderas < 0 || ::fcntl(socket.fd(), F_SETFL, banderas | O_NONBLOCK) != 0) return;
  enviar_rechazo(socket.fd(), motivo);
  if (drenando_.size() >= MAXIMO) drenando_.erase(drenando_.begin());
  const auto ahora = RelojCanal::now();
  drenando_.push_back({std::move(socket), ahora + tiempos_.total, ahora + tiempos_.silencio});
}

int RechazosEnCurso::preparar(std::vector<pollfd>& espera, int tope) const {
  auto primero = RelojCanal::time_point::max();
  for (const auto& d : drenando_) {
    espera.push_back({d.socket.fd(), POLLIN, 0});
    primero = std::min({primero, d.fin, d.callado});
  }
  if (drenando_.empty()) return tope;
  auto queda = std::chrono::ceil<std::chrono::milliseconds>(primero - RelojCanal::now()).count();
  return static_cast<int>(std::clamp<long long>(queda, 0, tope));
}

void RechazosEnCurso::atender(const std::vector<pollfd>& espera, std::size_t desde) {
  std::uint8_t basura[TROZO_DRENAJE];
  const auto ahora = RelojCanal::now();
  // The sockets appended by `preparar` are the drains in their order.
  std::size_t quedan = 0;
  for (std::size_t i = 0; i < drenando_.size(); ++i) {
    auto& d = drenando_[i];
    bool acabado = false;
    const std::size_t j = desde + i;
    if (j < espera.size() && espera[j].fd == d.socket.fd() && espera[j].revents != 0) {
      ssize_t r = ::recv(d.socket.fd(), basura, std::min(sizeof basura, DRENAJE_MAXIMO - d.leido), 0);
      if (r > 0) {
        d.leido += static_cast<std::size_t>(r);
        d.callado = ahora + tiempos_.silencio;
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        acabado = true;
      }
    }
    if (acabado || d.leido >= DRENAJE_MAXIMO || ahora >= d.fin || ahora >= d.callado) continue;
    if (quedan != i) drenando_[quedan] = std::move(d);
    ++quedan;
  }
  drenando_.erase(drenando_.begin() + static_cast<std::ptrdiff_t>(quedan), drenando_.end());
}

}  // namespace nucleo
