#pragma once
// Hexadecimal text for the key and the certificate in the candidates text.
// Kept private to this module so it does not depend on another one.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace encuentro::directa {

std::string a_hex(std::span<const std::uint8_t> bytes);
// Either case is accepted; an odd length or a non-hex digit gives nothing.
std::optional<std::vector<std::uint8_t>> de_hex(std::string_view texto);

}  // namespace encuentro::directa
