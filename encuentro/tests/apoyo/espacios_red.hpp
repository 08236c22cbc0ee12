#pragma once
// Network namespaces a test makes for itself (root, iproute2 and nftables):
// one bare namespace with its own loopback, or two machines each behind an
// address-translating router on one "internet" bridge that holds a STUN
// server:
//
//   h1 10.1.0.2 -- n1 (10.1.0.1 | 198.51.100.1) --+
//                                                  br0 198.51.100.100 (STUN)
//   h2 10.2.0.2 -- n2 (10.2.0.1 | 198.51.100.2) --+
//
// The routers masquerade with nftables and, like home routers, drop what
// comes in unasked (so a peer's early packet leaves no connection-tracking
// entry that would push our mapping to another port); `aleatorio` gives each
// new mapping a random port, `sin_udp` drops forwarded UDP but STUN's.
// Every namespace goes when the object does.
//
// Or one local network with no way out: machines on a bridge of their own
// namespace, which holds the servers (`crear_lan`):
//
//   red  br0 10.77.0.1 -- e1 10.77.0.2, e2 10.77.0.3, ...
#include <sys/types.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace prueba {

inline constexpr const char* IP_STUN = "198.51.100.100";
inline constexpr const char* IP_LAN = "10.77.0.1";  // the bridge of `crear_lan`

// Runs a shell command quietly; its exit status.
int ejecutar(const std::string& orden);
// Moves the calling thread into a namespace made here.
bool entrar_en(const std::string& ns);
// Nothing, or what this machine lacks to make namespaces.
std::optional<std::string> falta_para_espacios();

class EspaciosRed {
 public:
  EspaciosRed();
  ~EspaciosRed();
  EspaciosRed(const EspaciosRed&) = delete;
  EspaciosRed& operator=(const EspaciosRed&) = delete;

  // The full name of the namespace called `n` here.
  std::string ns(const std::string& n) const;

  // Each `crear…` gives nothing, or why it could not be done.
  // One namespace with only its loopback, up.
  std::optional<std::string> crear_solo(const std::string& n);
  // The two routers above with turnserver on the bridge.
  std::optional<std::string> crear_nat(bool aleatorio, bool sin_udp);
  // The namespace "red" with the bridge and one namespace per name in
  // `equipos`, the i-th at 10.77.0.(2 + i); no routes but the bridge's;
  // turnserver on the bridge.
  std::optional<std::string> crear_lan(const std::vector<std::string>& equipos);
  // Runs nft inside the namespace `n` with `reglas` (one nft script).
  std::optional<std::string> nft(const std::string& n, const std::string& reglas);

 private:
  std::optional<std::string> agregar(const std::string& n);
  // turnserver, STUN only, on `ip`:3478 inside the namespace `n`.
  std::optional<std::string> lanzar_stun(const std::string& n, const char* ip);
  std::string tag_;
  std::vector<std::string> hechos_;
  pid_t stun_ = 0;
};

// A network loop whose two threads live in one namespace, so every socket
// made on it belongs there.
struct RedEn {
  explicit RedEn(std::string ns);
  ~RedEn();
  RedEn(const RedEn&) = delete;
  RedEn& operator=(const RedEn&) = delete;
  std::string ns;
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> trabajo = boost::asio::make_work_guard(io);
  std::thread hilos[2];
};

}  // namespace prueba
