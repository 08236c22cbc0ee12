#pragma once
// Where a Lector's bytes come from: the connection in the program. The
// framing above it does not care, so a test can hand it bytes from memory
// and run the very code a peer reaches.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "sistema/descriptor.hpp"
#include "protocolo/error_nucleo.hpp"

namespace nucleo {

using RelojCanal = std::chrono::steady_clock;
using PlazoLectura = std::optional<RelojCanal::time_point>;

class FuenteBytes {
 public:
  virtual ~FuenteBytes() = default;
  // Some bytes (at least one) into destino[0, n), or 0 at the end of the
  // stream. With a deadline, waits no later than it ("TiempoAgotado").
  virtual Resultado<std::size_t> leer(std::uint8_t* destino, std::size_t n, PlazoLectura plazo) = 0;
  // The descriptor behind the source, or -1.
  virtual int fd() const { return -1; }
};

// A connection's descriptor, owned and closed by the source.
class FuenteSocket final : public FuenteBytes {
 public:
  explicit FuenteSocket(Descriptor fd) : fd_(std::move(fd)) {}
  Resultado<std::size_t> leer(std::uint8_t* destino, std::size_t n, PlazoLectura plazo) override;
  int fd() const override { return fd_.fd(); }

 private:
  Descriptor fd_;
};

}  // namespace nucleo
