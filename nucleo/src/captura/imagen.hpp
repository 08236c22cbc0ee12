#pragma once
// What a capture produces and where on the desktop it came from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>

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

// A screen's pixels: bytes of our own, or a buffer lent by the capture
// package (shared memory the display server wrote into), kept alive by its
// owner and handed back when these pixels are dropped. Lent bytes belong to
// this object alone until then, so writing them is safe. A copy is always
// our own; new bytes are left uninitialised, since a screen's worth is
// always written whole right after and zeroing 8 MB would cost as much again.
class Pixeles {
 public:
  using value_type = std::uint8_t;
  using size_type = std::size_t;
  using iterator = std::uint8_t*;
  using const_iterator = const std::uint8_t*;

  Pixeles() noexcept = default;
  explicit Pixeles(std::size_t n) { reservar(n); }
  Pixeles(std::size_t n, std::uint8_t valor) : Pixeles(n) { std::memset(datos_, valor, n); }
  template <std::input_iterator I>
  Pixeles(I primero, I ultimo) {
    if constexpr (std::contiguous_iterator<I> && sizeof(std::iter_value_t<I>) == 1) {
      reservar(static_cast<std::size_t>(ultimo - primero));
      copiar_de(reinterpret_cast<const std::uint8_t*>(std::to_address(primero)), tamano_);
    } else {
      for (; primero != ultimo; ++primero) push_back(static_cast<std::uint8_t>(*primero));
    }
  }
  Pixeles(std::initializer_list<std::uint8_t> lista) : Pixeles(lista.begin(), lista.end()) {}
  Pixeles(const Pixeles& otro) : Pixeles(otro.size()) { copiar_de(otro.data(), otro.size()); }
  Pixeles(Pixeles&& otro) noexcept { *this = std::move(otro); }
  Pixeles& operator=(const Pixeles& otro) {
    if (this != &otro) *this = Pixeles(otro);
    return *this;
  }
  Pixeles& operator=(Pixeles&& otro) noexcept {
    propios_ = std::move(otro.propios_);
    dueno_ = std::move(otro.dueno_);
    datos_ = std::exchange(otro.datos_, nullptr);
    tamano_ = std::exchange(otro.tamano_, 0);
    capacidad_ = std::exchange(otro.capacidad_, 0);
    return *this;
  }
  ~Pixeles() = default;

  // `n` bytes at `datos`, alive as long as `dueno` is; dropping the last
  // reference to `dueno` is how the lender gets them back.
  static Pixeles prestados(std::shared_ptr<void> dueno, std::uint8_t* datos, std::size_t n) {
    Pixeles p;
    p.dueno_ = std::move(dueno);
    p.datos_ = datos;
    p.tamano_ = p.capacidad_ = n;
    return p;
  }
  bool prestado() const { return dueno_ != nullptr; }

  std::uint8_t* data() { return datos_; }
  const std::uint8_t* data() const { return datos_; }
  std::size_t size() const { return tamano_; }
  bool empty() const { return tamano_ == 0; }
  iterator begin() { return datos_; }
  iterator end() { return datos_ + tamano_; }
  const_iterator begin() const { return datos_; }
  const_iterator end() const { return datos_ + tamano_; }
  std::uint8_t& operator[](std::size_t i) { return datos_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return datos_[i]; }

  // Keeps the first bytes; growing lent bytes moves them into our own.
  void resize(std::size_t n) {
    if (n > capacidad_) crecer(n);
    tamano_ = n;
  }
  void assign(std::size_t n, std::uint8_t valor) {
    if (n > capacidad_) *this = Pixeles(n);
    tamano_ = n;
    if (n) std::memset(datos_, valor, n);
  }
  template <std::input_iterator I>
  void assign(I primero, I ultimo) {
    *this = Pixeles(primero, ultimo);
  }
  void push_back(std::uint8_t b) {
    if (tamano_ == capacidad_) crecer(std::max<std::size_t>(64, capacidad_ * 2));
    datos_[tamano_++] = b;
  }
  template <std::input_iterator I>
  void insert(const_iterator donde, I primero, I ultimo) {
    Pixeles medio(primero, ultimo);
    const std::size_t i = static_cast<std::size_t>(donde - datos_), n = medio.size();
    if (tamano_ + n > capacidad_) crecer(std::max(tamano_ + n, capacidad_ * 2));
    tamano_ += n;
    std::memmove(datos_ + i + n, datos_ + i, tamano_ - n - i);
    if (n) std::memcpy(datos_ + i, medio.data(), n);
  }
  void pop_back() { --tamano_; }
  void clear() { tamano_ = 0; }

  bool operator==(const Pixeles& otro) const {
    return tamano_ == otro.tamano_ && (tamano_ == 0 || std::memcmp(datos_, otro.datos_, tamano_) == 0);
  }

 private:
  void reservar(std::size_t n) {
    propios_ = std::make_unique_for_overwrite<std::uint8_t[]>(n);
    datos_ = propios_.get();
    tamano_ = capacidad_ = n;
  }
  void crecer(std::size_t capacidad) {
    Pixeles nuevos(capacidad);
    nuevos.copiar_de(datos_, tamano_);
    nuevos.tamano_ = tamano_;
    *this = std::move(nuevos);
  }
  void copiar_de(const std::uint8_t* origen, std::size_t n) {
    if (n) std::memcpy(datos_, origen, n);
  }

  std::unique_ptr<std::uint8_t[]> propios_;
  std::shared_ptr<void> dueno_;
  std::uint8_t* datos_ = nullptr;
  std::size_t tamano_ = 0, capacidad_ = 0;
};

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
