#pragma once
// Hexadecimal text: the one reading and writing every module uses.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nucleo {

// Lower-case digits, two per byte, no separators.
std::string codificar_hex(std::span<const std::uint8_t> bytes);
// Either case; anything but an even run of hex digits gives none.
std::optional<std::vector<std::uint8_t>> decodificar_hex(std::string_view texto);
// Exactly 32 bytes (64 digits) or none.
std::optional<std::array<std::uint8_t, 32>> leer_credencial_hex(std::string_view texto);

}  // namespace nucleo
