#pragma once
// HMAC-SHA256 in hex, as the access permit signs with it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nucleo {

inline constexpr std::size_t LARGO_HMAC_HEX = 64;

// HMAC-SHA256 of `mensaje` under `llave` in 64 lower-case hex digits. Nothing
// only when the crypto library itself cannot work.
std::optional<std::string> firmar_hmac_hex(std::span<const std::uint8_t> llave, std::span<const std::uint8_t> mensaje);

}  // namespace nucleo
