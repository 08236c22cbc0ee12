#pragma once
// Pixel reshuffles from what display servers and image files give to RGBA.
#include <cstddef>
#include <cstdint>

namespace nucleo {

// 32-bit pixels 0x00RRGGBB as the X server sends them: `lsb` for
// least-significant byte first (B, G, R, X in memory), else X, R, G, B.
// Alpha comes out opaque.
void x_a_rgba(const std::uint8_t* origen, std::uint8_t* destino, std::size_t pixeles, bool lsb);

}  // namespace nucleo
