#pragma once
#include <cstddef>
#include <cstdint>

namespace prueba {

// One fuzz input: the first byte chooses whether the reader holds a key
// (bit 0); the rest is what a peer put on the wire. Every message that
// parses is re-encoded, and the rest is also handed to the body decoder.
void probar_trama(const std::uint8_t* datos, std::size_t n);

inline constexpr std::size_t LARGO_MAXIMO_FUZZ = 65536;

}  // namespace prueba
