#pragma once
// The physical keys a viewer may send, by the page's key code names. Each
// row also carries the macOS virtual key code and the PC set-1 scan code;
// this host injects only by the Linux input event code.
#include <array>
#include <cstdint>
#include <string_view>

namespace nucleo {

inline constexpr std::uint16_t SIN_CODIGO = 0xFFFF;

struct FilaTecla {
  std::string_view nombre;
  std::uint16_t mac;
  std::uint16_t escaneo;  // 0xE0-prefixed codes as one u16, e.g. 0xE05B
  std::uint16_t evdev;
};

inline constexpr std::size_t FILAS_TECLAS = 105;
extern const std::array<FilaTecla, FILAS_TECLAS> TablaTeclas;

// First row whose name equals `nombre` byte for byte; null when none does.
const FilaTecla* buscar_tecla(std::string_view nombre);

// X servers number keys as the kernel does, shifted by 8.
inline constexpr std::uint16_t codigo_x(const FilaTecla& fila) { return static_cast<std::uint16_t>(fila.evdev + 8); }

// A viewer on a system whose Command key does what Control does here:
// the left and right Meta and Control names trade places.
std::string_view cambiar_meta_control(std::string_view nombre);

}  // namespace nucleo
