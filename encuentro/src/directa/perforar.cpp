#include "directa/perforar.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <sys/socket.h>
#include <unistd.h>

namespace encuentro::directa {

namespace asio = boost::asio;

std::chrono::milliseconds pausa_tras_ronda(int hechas, const TiemposPerforar& t) {
  return hechas < t.rondas_rapidas ? t.rapida : t.lenta;
}

std::shared_ptr<Perforador> Perforador::lanzar(const asio::any_io_executor& ex, int descriptor,
                                               std::vector<asio::ip::udp::endpoint> destinos,
                                               TiemposPerforar tiempos) {
  auto p = std::make_shared<Perforador>(ex, descriptor, std::move(destinos), tiempos);
  asio::post(p->strand_, [p] { p->ronda(); });
  return p;
}

Perforador::Perforador(const asio::any_io_executor& ex, int descriptor, std::vector<asio::ip::udp::endpoint> destinos,
                       TiemposPerforar tiempos)
    : strand_(asio::make_strand(ex)),
      temporizador_(strand_),
      descriptor_(descriptor),
      destinos_(std::move(destinos)),
      tiempos_(tiempos) {}

Perforador::~Perforador() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void Perforador::detener() {
  detenido_ = true;
  asio::post(strand_, [p = shared_from_this()] { p->temporizador_.cancel(); });
}

void Perforador::ronda() {
  if (detenido_) return;
  for (const auto& d : destinos_) {
    if (detenido_) return;
    // Errors (an IPv6 address on this IPv4 socket, no route) change nothing.
    ::sendto(descriptor_, DATAGRAMA_PERFORAR.data(), DATAGRAMA_PERFORAR.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
             d.data(), static_cast<socklen_t>(d.size()));
  }
  const int hechas = ++rondas_;
  if (hechas >= tiempos_.max_rondas) return;
  temporizador_.expires_after(pausa_tras_ronda(hechas, tiempos_));
  temporizador_.async_wait(asio::bind_executor(strand_, [p = shared_from_this()](boost::system::error_code ec) {
    if (!ec) p->ronda();
  }));
}

}  // namespace encuentro::directa
