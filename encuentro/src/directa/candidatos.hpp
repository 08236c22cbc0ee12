#pragma once
// The addresses at which the peer may reach this side's UDP socket, and the
// "CANDIDATOS" relay text that carries them (with the host's key and
// certificate) in each direction.
#include <utility>  // Boost 1.74's awaitable needs std::exchange declared first

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>

#include "puente/directa.hpp"  // PREFIJO_CANDIDATOS, CANDIDATOS_NINGUNO

namespace encuentro::directa {

using DireccionUdp = boost::asio::ip::udp::endpoint;

inline constexpr std::size_t BYTES_LLAVE = 16;
// The peer's text comes unchecked through the relay: bounds on what we read,
// so a peer cannot make us send punching datagrams to many hosts, nor many
// to one (its addresses are kept once each).
inline constexpr std::size_t MAX_DIRECCIONES_PAR = 16;
inline constexpr std::size_t MAX_TEXTO_CANDIDATOS = 8192;

// The key of the key check; wiped when dropped.
struct LlaveDirecta {
  std::array<std::uint8_t, BYTES_LLAVE> bytes{};

  LlaveDirecta() = default;
  LlaveDirecta(const LlaveDirecta&) = default;
  LlaveDirecta& operator=(const LlaveDirecta&) = default;
  ~LlaveDirecta();
  static LlaveDirecta aleatoria();
  // Constant time, so the host does not leak how much of a guess matched.
  bool igual(std::span<const std::uint8_t> otra) const;
  bool operator==(const LlaveDirecta& otra) const { return igual(otra.bytes); }
};

struct Candidatos {
  std::vector<DireccionUdp> direcciones;
  std::optional<std::vector<std::uint8_t>> certificado;  // DER; host only
  LlaveDirecta llave;  // meaningful only with `certificado`

  bool operator==(const Candidatos&) const = default;
};

struct EntradaInterfaz {
  std::string nombre;
  boost::asio::ip::address direccion;
};

bool es_interfaz_tunel(std::string_view nombre);
// Interface name and address pairs of this machine; nothing when the
// listing fails.
std::optional<std::vector<EntradaInterfaz>> listar_interfaces();
// Drops tunnels, IPv6, loopback and link-local; sorted, without repeats.
std::vector<boost::asio::ip::address_v4> filtrar_interfaces(std::span<const EntradaInterfaz> entradas);
std::vector<boost::asio::ip::address_v4> candidatos_locales(bool remoto);
// Interface addresses with the socket's port, then the public addresses the
// STUN servers reported that are not listed yet.
std::vector<DireccionUdp> unir_candidatos(std::span<const boost::asio::ip::address_v4> locales,
                                          std::uint16_t puerto,
                                          std::span<const DireccionUdp> publicas);

std::string texto_candidatos(const Candidatos& candidatos);
std::optional<Candidatos> leer_candidatos(std::string_view texto);
// "a.b.c.d:port" or "[v6]:port"; nothing for anything else.
std::optional<DireccionUdp> leer_direccion(std::string_view texto);

}  // namespace encuentro::directa
