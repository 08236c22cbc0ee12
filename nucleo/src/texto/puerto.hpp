#pragma once
// The one way a port is read from text. Addresses from a peer, a URL or the
// viewer's destination field take plain digits; the server field also
// takes the "+" people type before a port, and keeps the digits as typed.
#include <cstdint>
#include <optional>
#include <string_view>

namespace nucleo {

// One or more ASCII decimal digits worth at most 65535; leading zeros read.
std::optional<std::uint16_t> leer_puerto(std::string_view texto);

// A port as typed in the server field: one optional "+", then leer_puerto's
// digits. Gives the digits as typed (leading zeros kept), without the "+".
std::optional<std::string_view> leer_puerto_escrito(std::string_view texto);

}  // namespace nucleo
