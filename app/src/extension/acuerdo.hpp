#pragma once
// What the window and its web-process extension agree on for a binary
// channel; the two are built together, so one header holds both sides.
#include <cstddef>

namespace app::extension {

// The user message that hands the extension a channel's socket.
inline constexpr char MENSAJE_CUADROS[] = "vurno-cuadros";
// Each message on the socket: its length, 4 bytes little-endian, then its bytes.
inline constexpr std::size_t LARGO_PREFIJO = 4;

}  // namespace app::extension
