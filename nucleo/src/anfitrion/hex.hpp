#pragma once
// Hexadecimal text and HMAC-SHA256, as the access permit uses them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocolo/mensaje.hpp"

namespace nucleo {

inline constexpr std::size_t LARGO_HMAC_HEX = 64;

// Pairs of hex digits (either case); a pair "+d" stands for the one digit d.
// Anything else, an odd length included, gives nothing. Empty text: no bytes.
std::optional<Bytes> nucleo_decodificar_hex(std::string_view texto);

// HMAC-SHA256 of `mensaje` under `llave` in 64 lower-case hex digits. Nothing
// only when the crypto library itself cannot work.
std::optional<std::string> firmar_hmac_hex(std::span<const std::uint8_t> llave, std::span<const std::uint8_t> mensaje);

}  // namespace nucleo
