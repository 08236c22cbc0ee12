#include "canal/sello.hpp"

#include <openssl/evp.h>

#include <climits>

namespace nucleo {

namespace {

constexpr int ETIQUETA = 16;

void nonce_de(std::uint64_t contador, unsigned char (&nonce)[12]) {
  for (int i = 0; i < 4; ++i) nonce[i] = 0;
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<unsigned char>(contador >> (8 * (7 - i)));
}

// The cipher is fetched once for the whole process and never released:
// every context borrows it, so none of them frees the library's shared
// object (and its lock) from a session thread while another thread uses it.
const EVP_CIPHER* cifra() {
  static EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  return c;
}

}  // namespace

void SelloChaCha::Liberar::operator()(evp_cipher_ctx_st* c) const { EVP_CIPHER_CTX_free(c); }

SelloChaCha::SelloChaCha(const Llave& llave, Sentido sentido) : ctx_(EVP_CIPHER_CTX_new()) {
  if (!ctx_ || !cifra()) {
    ctx_.reset();
    return;
  }
  int bien = sentido == Sentido::Sellar
                 ? EVP_EncryptInit_ex2(ctx_.get(), cifra(), llave.datos(), nullptr, nullptr)
                 : EVP_DecryptInit_ex2(ctx_.get(), cifra(), llave.datos(), nullptr, nullptr);
  if (bien != 1) ctx_.reset();
}

bool SelloChaCha::sellar(std::uint64_t contador, std::uint8_t* datos, std::size_t n, std::uint8_t* etiqueta) {
  if (!ctx_ || n > INT_MAX) return false;
  unsigned char nonce[12];
  nonce_de(contador, nonce);
  int hecho = 0, final = 0;
  return EVP_EncryptInit_ex2(ctx_.get(), nullptr, nullptr, nonce, nullptr) == 1 &&
         (n == 0 || EVP_EncryptUpdate(ctx_.get(), datos, &hecho, datos, static_cast<int>(n)) == 1) &&
         EVP_EncryptFinal_ex(ctx_.get(), datos + hecho, &final) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_GET_TAG, ETIQUETA, etiqueta) == 1;
}

bool SelloChaCha::abrir(std::uint64_t contador, std::uint8_t* datos, std::size_t n, const std::uint8_t* etiqueta) {
  if (!ctx_ || n > INT_MAX) return false;
  unsigned char nonce[12];
  nonce_de(contador, nonce);
  unsigned char tag[ETIQUETA];
  for (int i = 0; i < ETIQUETA; ++i) tag[i] = etiqueta[i];
  int hecho = 0, final = 0;
  // The tag is compared in constant time by the final step.
  return EVP_DecryptInit_ex2(ctx_.get(), nullptr, nullptr, nonce, nullptr) == 1 &&
         (n == 0 || EVP_DecryptUpdate(ctx_.get(), datos, &hecho, datos, static_cast<int>(n)) == 1) &&
         EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_SET_TAG, ETIQUETA, tag) == 1 &&
         EVP_DecryptFinal_ex(ctx_.get(), datos + hecho, &final) == 1;
}

}  // namespace nucleo
