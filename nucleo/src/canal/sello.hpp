#pragma once
// ChaCha20-Poly1305 (RFC 8439, no associated data) of one direction of a
// session through OpenSSL's EVP interface, which runs it faster than
// libsodium on current processors. The key is set up once, when the
// direction's key is installed; each frame then only sets its nonce, 4 zero
// bytes and the counter as a u64 big-endian, and works in place.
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

  // datos[0, n) becomes its ciphertext and the 16-byte tag goes to etiqueta.
  bool sellar(std::uint64_t contador, std::uint8_t* datos, std::size_t n, std::uint8_t* etiqueta);
  // datos[0, n) becomes the plain text when etiqueta verifies; false (and
  // datos of no use) otherwise.
  bool abrir(std::uint64_t contador, std::uint8_t* datos, std::size_t n, const std::uint8_t* etiqueta);

 private:
  struct Liberar {
    void operator()(evp_cipher_ctx_st* c) const;  // also wipes the key schedule
  };
  std::unique_ptr<evp_cipher_ctx_st, Liberar> ctx_;
};

}  // namespace nucleo
