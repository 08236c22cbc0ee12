#pragma once
// Hole punching: small datagrams from the direct path's own port towards
// every peer candidate, so address-translating routers on both sides let
// the peer's packets in. It only sends, on a duplicate of the socket.
#include <utility>

#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace encuentro::directa {

inline constexpr std::string_view DATAGRAMA_PERFORAR = "vurno";

struct TiemposPerforar {
  std::chrono::milliseconds rapida{50};
  std::chrono::milliseconds lenta{200};
  int rondas_rapidas = 20;
  // Then punching stops by itself: the addresses come from the peer, so
  // what one attempt sends to any of them has a bound that does not hang on
  // how soon the attempt is stopped. At the pace above, 30 rounds fill the
  // 3 s attempt (20 in its first second, 10 in the next two).
  int max_rondas = 30;
};

// The pause after the `hechas`-th round.
std::chrono::milliseconds pausa_tras_ronda(int hechas, const TiemposPerforar& t);

class Perforador : public std::enable_shared_from_this<Perforador> {
 public:
  // Takes ownership of `descriptor` (closed when the punching ends).
  static std::shared_ptr<Perforador> lanzar(const boost::asio::any_io_executor& ex, int descriptor,
                                            std::vector<boost::asio::ip::udp::endpoint> destinos,
                                            TiemposPerforar tiempos = {});
  ~Perforador();
  // No round starts after this; any thread. After `max_rondas` rounds it
  // stops by itself.
  void detener();
  int rondas() const { return rondas_; }

  Perforador(const boost::asio::any_io_executor& ex, int descriptor,
             std::vector<boost::asio::ip::udp::endpoint> destinos, TiemposPerforar tiempos);

 private:
  void ronda();
  boost::asio::strand<boost::asio::any_io_executor> strand_;
  boost::asio::steady_timer temporizador_;
  int descriptor_;
  std::vector<boost::asio::ip::udp::endpoint> destinos_;
  TiemposPerforar tiempos_;
  std::atomic<bool> detenido_{false};
  std::atomic<int> rondas_{0};
};

// Starts punching from a duplicate of the direct path's socket.
inline std::shared_ptr<Perforador> perforar_udp(const boost::asio::any_io_executor& ex, int descriptor,
                                                std::vector<boost::asio::ip::udp::endpoint> destinos,
                                                TiemposPerforar tiempos = {}) {
  return Perforador::lanzar(ex, descriptor, std::move(destinos), tiempos);
}

}  // namespace encuentro::directa
