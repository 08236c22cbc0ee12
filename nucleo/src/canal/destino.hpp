#pragma once
// Where an Escritor's frames go: the connection in the program. The framing
// and sealing above it do not care, so a benchmark can keep the frames in
// memory and time the channel's own work apart from the kernel's.
#include <cstdint>
#include <span>

#include "sistema/descriptor.hpp"
#include "protocolo/error_nucleo.hpp"

namespace nucleo {

using PiezaTrama = std::span<const std::uint8_t>;

class DestinoBytes {
 public:
  virtual ~DestinoBytes() = default;
  // Every byte of the pieces, in order, as one stretch of the stream.
  virtual Resultado<void> escribir(std::span<const PiezaTrama> piezas) = 0;
  // The descriptor behind the destination, or -1.
  virtual int fd() const { return -1; }
};

// A connection's descriptor, owned and closed by the destination. The pieces
// go out in one send call when the socket takes them all, and a closed peer
// is an error, never a broken-pipe signal.
class DestinoSocket final : public DestinoBytes {
 public:
  explicit DestinoSocket(Descriptor fd) : fd_(std::move(fd)) {}
  Resultado<void> escribir(std::span<const PiezaTrama> piezas) override;
  int fd() const override { return fd_.fd(); }

 private:
  Descriptor fd_;
};

}  // namespace nucleo
