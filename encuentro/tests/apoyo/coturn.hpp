#pragma once
// A real STUN server for tests: coturn's turnserver in STUN-only mode on a
// loopback port, started by the test and stopped with it.
#include <csignal>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace encuentro::prueba {

inline std::uint16_t puerto_udp_libre() {
  boost::asio::io_context io;
  boost::asio::ip::udp::socket s(io, {boost::asio::ip::address_v4::loopback(), 0});
  return s.local_endpoint().port();
}

class Coturn {
 public:
  Coturn() : puerto_(puerto_udp_libre()) {
    const std::string p = std::to_string(puerto_);
    std::vector<std::string> args = {"turnserver", "-n", "-S", "-L", "127.0.0.1", "-p", p, "--no-cli",
                                     "--no-tls", "--no-dtls", "--no-tcp", "--no-stdout-log",
                                     "--log-file", "/dev/null", "--pidfile", "/dev/null"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "turnserver", nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  ~Coturn() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Coturn(const Coturn&) = delete;
  Coturn& operator=(const Coturn&) = delete;

  bool lanzado() const { return pid_ > 0; }
  std::string servidor() const { return "127.0.0.1:" + std::to_string(puerto_); }

 private:
  std::uint16_t puerto_;
  pid_t pid_ = 0;
};

}  // namespace encuentro::prueba
