#pragma once
// Busy refusals the listener drains between accepts: the refusal goes out at
// once and the peer's last bytes are read as they come, so a peer that says
// nothing more never holds up the next connection.
#include <poll.h>

#include <cstddef>
#include <string>
#include <vector>

#include "canal/canal.hpp"

namespace nucleo {

class RechazosEnCurso {
 public:
  // Past this many drains at once the oldest is cut short.
  static constexpr std::size_t MAXIMO = 64;

  explicit RechazosEnCurso(TiemposRechazo tiempos) : tiempos_(tiempos) {}

  // Sends the plain Rechazo and keeps the socket until its drain ends.
  void rechazar(Descriptor socket, const std::string& motivo);
  // Appends the drained sockets to a poll set and gives how long to wait at
  // most (never more than `tope`) before `atender` must run again.
  int preparar(std::vector<pollfd>& espera, int tope) const;
  // Reads what came on the sockets appended from `desde` on; closes those
  // whose drain is over.
  void atender(const std::vector<pollfd>& espera, std::size_t desde);
  std::size_t cuantos() const { return drenando_.size(); }

 private:
  struct Drenaje {
    Descriptor socket;
    RelojCanal::time_point fin, callado;  // overall bound, end of the present silence
    std::size_t leido = 0;
  };
  TiemposRechazo tiempos_;
  std::vector<Drenaje> drenando_;
};

}  // namespace nucleo
