#pragma once
// Bytes already in memory as a reader's source: what a peer would have put
// on the connection, handed out at most `trozo` bytes a read (0: all that
// is left), the way a socket delivers short reads.
#include <algorithm>
#include <cstring>
#include <span>

#include "canal/fuente.hpp"

namespace prueba {

class FuenteMemoria final : public nucleo::FuenteBytes {
 public:
  explicit FuenteMemoria(std::span<const std::uint8_t> bytes, std::size_t trozo = 0) : resto_(bytes), trozo_(trozo) {}

  nucleo::Resultado<std::size_t> leer(std::uint8_t* destino, std::size_t n, nucleo::PlazoLectura) override {
    std::size_t k = std::min(n, resto_.size());
    if (trozo_ > 0) k = std::min(k, trozo_);
    if (k > 0) std::memcpy(destino, resto_.data(), k);
    resto_ = resto_.subspan(k);
    return k;
  }

 private:
  std::span<const std::uint8_t> resto_;
  std::size_t trozo_;
};

}  // namespace prueba
