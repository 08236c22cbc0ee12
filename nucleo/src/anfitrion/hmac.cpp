#include "anfitrion/hmac.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <array>

namespace nucleo {

std::optional<std::string> firmar_hmac_hex(std::span<const std::uint8_t> llave, std::span<const std::uint8_t> mensaje) {
  // An empty key is still a key: the MAC needs a non-null pointer to take it.
  static const std::uint8_t vacia = 0;
  const std::uint8_t* datos_llave = llave.empty() ? &vacia : llave.data();

  EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  char digest[] = "SHA256";
  OSSL_PARAM parametros[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
  std::array<std::uint8_t, 32> firma{};
  std::size_t largo = 0;
  bool bien = ctx && EVP_MAC_init(ctx, datos_llave, llave.size(), parametros) == 1 &&
              EVP_MAC_update(ctx, mensaje.data(), mensaje.size()) == 1 &&
              EVP_MAC_final(ctx, firma.data(), &largo, firma.size()) == 1 && largo == firma.size();
  EVP_MAC_CTX_free(ctx);  // wipes the keyed state
  EVP_MAC_free(mac);
  if (!bien) return std::nullopt;

  std::string hex(LARGO_HMAC_HEX, '\0');
  sodium_bin2hex(hex.data(), hex.size() + 1, firma.data(), firma.size());
  sodium_memzero(firma.data(), firma.size());
  return hex;
}

}  // namespace nucleo
