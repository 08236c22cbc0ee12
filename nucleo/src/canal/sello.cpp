#include "canal/sello.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

namespace nucleo {

namespace {

constexpr int ETIQUETA = 16;

// The cipher is fetched once for the whole process and never released:
// every context borrows it, so none of them frees the library's shared
// object (and its lock) from a session thread while another thread uses it.
const EVP_CIPHER* cifra() {
  static EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  return c;
}

}  // namespace

void SelloChaCha::Liberar::operator()(evp_cipher_ctx_st* c) const { EVP_CIPHER_CTX_free(c); }

SelloChaCha::SelloChaCha(const Llave& llave, Sentido sentido)
    : ctx_(EVP_CIPHER_CTX_new()), sellar_(sentido == Sentido::Sellar) {
  if (!ctx_ || !cifra()) {
    ctx_.reset();
    return;
  }
  int bien = sellar_ ? EVP_EncryptInit_ex2(ctx_.get(), cifra(), llave.datos(), nullptr, nullptr)
                     : EVP_DecryptInit_ex2(ctx_.get(), cifra(), llave.datos(), nullptr, nullptr);
  if (bien != 1) ctx_.reset();
}

bool SelloChaCha::empezar(std::uint64_t contador) {
  if (!ctx_) return false;
  unsigned char nonce[12] = {};
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<unsigned char>(contador >> (8 * (7 - i)));
  return (sellar_ ? EVP_EncryptInit_ex2(ctx_.get(), nullptr, nullptr, nonce, nullptr)
                  : EVP_DecryptInit_ex2(ctx_.get(), nullptr, nullptr, nonce, nullptr)) == 1;
}

bool SelloChaCha::parte(const std::uint8_t* entrada, std::uint8_t* salida, std::size_t n) {
  if (!ctx_) return false;
  while (n > 0) {  // the interface counts in int
    int k = static_cast<int>(std::min<std::size_t>(n, INT_MAX / 2)), hecho = 0;
    int bien = sellar_ ? EVP_EncryptUpdate(ctx_.get(), salida, &hecho, entrada, k)
                       : EVP_DecryptUpdate(ctx_.get(), salida, &hecho, entrada, k);
    if (bien != 1 || hecho != k) return false;
    entrada += k, salida += k, n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool SelloChaCha::terminar_sellado(std::uint8_t* etiqueta) {
  if (!ctx_ || !sellar_) return false;
  unsigned char resto[1];
  int final = 0;
  return EVP_EncryptFinal_ex(ctx_.get(), resto, &final) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_GET_TAG, ETIQUETA, etiqueta) == 1;
}

bool SelloChaCha::terminar_apertura(const std::uint8_t* etiqueta) {
  if (!ctx_ || sellar_) return false;
  unsigned char tag[ETIQUETA];
  std::copy(etiqueta, etiqueta + ETIQUETA, tag);
  unsigned char resto[1];
  int final = 0;
  // The final step compares the tag in constant time.
  return EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_SET_TAG, ETIQUETA, tag) == 1 &&
         EVP_DecryptFinal_ex(ctx_.get(), resto, &final) == 1;
}

}  // namespace nucleo
