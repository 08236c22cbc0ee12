#pragma once
// A 32-byte session key that wipes itself whenever it is dropped or replaced.
#include <array>
#include <cstdint>
#include <span>

#include <sodium.h>

namespace nucleo {

inline constexpr std::size_t LARGO_LLAVE = 32;

class Llave {
 public:
  Llave() = default;
  explicit Llave(std::span<const std::uint8_t, LARGO_LLAVE> bytes) { std::copy(bytes.begin(), bytes.end(), b_.begin()); }
  Llave(const Llave& o) : b_(o.b_) {}
  Llave& operator=(const Llave& o) {
    if (this != &o) b_ = o.b_;
    return *this;
  }
  ~Llave() { sodium_memzero(b_.data(), b_.size()); }

  const std::uint8_t* datos() const { return b_.data(); }
  std::uint8_t* datos() { return b_.data(); }
  std::span<const std::uint8_t, LARGO_LLAVE> bytes() const { return b_; }
  bool operator==(const Llave& o) const { return sodium_memcmp(b_.data(), o.b_.data(), b_.size()) == 0; }

 private:
  std::array<std::uint8_t, LARGO_LLAVE> b_{};
};

// viewer-to-host and host-to-viewer keys of one session.
struct LlavesSesion {
  Llave visor_a_anfitrion;
  Llave anfitrion_a_visor;
};

}  // namespace nucleo
