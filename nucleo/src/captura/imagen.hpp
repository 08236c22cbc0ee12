#pragma once
// What a capture produces and where on the desktop it came from.
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace nucleo {

// Pixel order byte of an Imagen: 1 is R, G, B, A in memory; any other value
// is B, G, R, A.
inline constexpr std::uint8_t ORDEN_RGBA = 1;
inline constexpr std::uint8_t ORDEN_BGRA = 0;
inline constexpr std::uint32_t BYTES_POR_PIXEL = 4;

// The captured monitor in the desktop's logical coordinates (pixels divided
// by the monitor's scale); pointer positions are mapped into it.
struct Rectangulo {
  std::int32_t x = 0, y = 0;
  std::uint32_t ancho = 0, alto = 0;
  bool operator==(const Rectangulo&) const = default;
};

// An allocator that leaves new elements uninitialised: a screen's worth of
// pixels is always written whole right after it is allocated, and zeroing
// 8 MB first would cost as much again as the writing.
template <class T>
struct SinIniciar : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = SinIniciar<U>;
  };
  SinIniciar() = default;
  template <class U>
  SinIniciar(const SinIniciar<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

using Pixeles = std::vector<std::uint8_t, SinIniciar<std::uint8_t>>;

// Rows top to bottom, 4 bytes a pixel, no padding.
struct Imagen {
  Pixeles pixeles;
  std::uint32_t ancho = 0, alto = 0;
  std::uint8_t orden = ORDEN_RGBA;
};

// Bytes a well-formed image of this size holds, in 64 bits so that no size
// from a display server or a file can wrap.
inline std::uint64_t bytes_de_imagen(std::uint32_t ancho, std::uint32_t alto) {
  return std::uint64_t{ancho} * alto * BYTES_POR_PIXEL;
}

}  // namespace nucleo
