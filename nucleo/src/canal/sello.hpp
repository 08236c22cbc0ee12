#pragma once
// ChaCha20-Poly1305 (RFC 8439, no associated data) of one direction of a
// session through OpenSSL's EVP interface, which runs it faster than
// libsodium on current processors. The key is set up once, when the
// direction's key is installed; each frame then only sets its nonce, 4 zero
// bytes and the counter as a u64 big-endian.
//
// A frame is sealed or opened in pieces (empezar, parte..., terminar), so
// its body can be read from where the sender holds it and written where the
// receiver keeps it, without copying it in between.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "canal/llave.hpp"

struct evp_cipher_ctx_st;

namespace nucleo {

class SelloChaCha {
 public:
  enum class Sentido { Sellar, Abrir };
  // A context that could not be made seals and opens nothing (every call
  // answers false).
  SelloChaCha(const Llave& llave, Sentido sentido);

  // Starts a frame under this counter's nonce.
  bool empezar(std::uint64_t contador);
  // The next n bytes of the frame: entrada[0, n) sealed or opened into
  // salida[0, n), which may be entrada itself but no other overlap.
  bool parte(const std::uint8_t* entrada, std::uint8_t* salida, std::size_t n);
  // Sealing: the 16-byte tag of the whole frame goes to etiqueta.
  bool terminar_sellado(std::uint8_t* etiqueta);
  // Opening: true when etiqueta verifies (compared in constant time); what
  // parte wrote is of no use otherwise.
  bool terminar_apertura(const std::uint8_t* etiqueta);

  // One frame in place.
  bool sellar(std::uint64_t contador, std::uint8_t* datos, std::size_t n, std::uint8_t* etiqueta) {
    return empezar(contador) && parte(datos, datos, n) && terminar_sellado(etiqueta);
  }
  bool abrir(std::uint64_t contador, std::uint8_t* datos, std::size_t n, const std::uint8_t* etiqueta) {
    return empezar(contador) && parte(datos, datos, n) && terminar_apertura(etiqueta);
  }

 private:
  struct Liberar {
    void operator()(evp_cipher_ctx_st* c) const;  // also wipes the key schedule
  };
  std::unique_ptr<evp_cipher_ctx_st, Liberar> ctx_;
  bool sellar_;
};

}  // namespace nucleo
