#pragma once
// Learning this side's public address: one STUN Binding request to each
// server on the direct path's own UDP socket, answers collected until a
// single deadline.
#include <utility>  // Boost 1.74's awaitable needs std::exchange declared first

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include "directa/candidatos.hpp"

namespace encuentro::directa {

inline constexpr std::size_t BYTES_CABECERA_STUN = 20;
inline constexpr std::size_t BYTES_ID_STUN = 12;
inline constexpr std::size_t BYTES_RECEPCION_STUN = 512;
inline constexpr std::uint16_t STUN_PETICION_BINDING = 0x0001;
inline constexpr std::uint16_t STUN_EXITO_BINDING = 0x0101;
inline constexpr std::uint32_t STUN_COOKIE = 0x2112A442;
inline constexpr std::uint16_t STUN_MAPPED_ADDRESS = 0x0001;
inline constexpr std::uint16_t STUN_XOR_MAPPED_ADDRESS = 0x0020;

using IdStun = std::array<std::uint8_t, BYTES_ID_STUN>;
using Reloj = std::chrono::steady_clock;

// Built-in public servers; callers may pass others (tests use their own).
inline const std::vector<std::string> SERVIDORES_STUN = {
    "stun.cloudflare.com:3478",
    "stun.l.google.com:19302",
};

std::array<std::uint8_t, BYTES_CABECERA_STUN> peticion_stun(const IdStun& id);
// The transaction id, or nothing for a datagram shorter than a header.
std::optional<IdStun> id_de_datagrama(std::span<const std::uint8_t> datagrama);
// The IPv4 address of a Binding success response (XOR-MAPPED-ADDRESS before
// MAPPED-ADDRESS); nothing for anything else.
std::optional<DireccionUdp> leer_respuesta_stun(std::span<const std::uint8_t> datagrama);

// "host:port" to its first IPv4 address, or nothing by the deadline.
boost::asio::awaitable<std::optional<DireccionUdp>> resolver_stun(std::string servidor, Reloj::time_point plazo);
// Public addresses in order of the answers' arrival, without repeats.
boost::asio::awaitable<std::vector<DireccionUdp>> consultar_stun(
    boost::asio::ip::udp::socket& socket, Reloj::time_point plazo,
    std::vector<std::string> servidores = SERVIDORES_STUN);

}  // namespace encuentro::directa
