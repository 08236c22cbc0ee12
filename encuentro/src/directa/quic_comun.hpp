#pragma once
// What the pieces of the QUIC endpoint share: the clock ngtcp2 reads,
// connection ids as map keys, random bytes, and addresses as ngtcp2 sees them.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>
#include <ngtcp2/ngtcp2.h>
#include <sodium.h>

namespace encuentro::directa::detalle {

namespace asio = boost::asio;
using asio::ip::udp;
using boost::system::error_code;
using Reloj = std::chrono::steady_clock;

constexpr std::size_t LARGO_CID = 18;

inline ngtcp2_tstamp ahora() {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Reloj::now().time_since_epoch()).count());
}
inline Reloj::time_point a_tiempo(ngtcp2_tstamp t) {
  return Reloj::time_point(std::chrono::duration_cast<Reloj::duration>(std::chrono::nanoseconds(t)));
}
inline ngtcp2_duration a_ngtcp2(std::chrono::milliseconds d) {
  return static_cast<ngtcp2_duration>(d.count()) * NGTCP2_MILLISECONDS;
}

inline std::string clave_cid(const std::uint8_t* d, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(d), n);
}

inline void aleatorio(std::uint8_t* p, std::size_t n) {
  if (sodium_init() < 0) std::abort();  // no random source: nothing here can be safe
  randombytes_buf(p, n);
}

inline udp::endpoint a_endpoint(const ngtcp2_addr& a) {
  udp::endpoint e;
  std::memcpy(e.data(), a.addr, std::min<std::size_t>(a.addrlen, e.capacity()));
  e.resize(a.addrlen);
  return e;
}

}  // namespace encuentro::directa::detalle
