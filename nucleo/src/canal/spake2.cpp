/*
 * Runs one side of a SPAKE2 password exchange over Ed25519 and turns its result into a session's
 * two keys. The constructor builds this side's message from a password scalar, a random secret and
 * a mask point. terminar takes the peer's message, strips the peer's mask and hashes the whole
 * exchange into one key, which derivar_llaves_sesion expands into a key per direction. Different
 * passwords give different keys without an error here; the mismatch shows only when a sealed
 * message fails to open.
 */
#include "canal/spake2.hpp"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/core_names.h>
#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace nucleo {

namespace {

static_assert(SAL_LLAVES.size() == 13);

void iniciar_sodio() {
  static const int r = sodium_init();
  (void)r;
}

// HKDF-SHA256 (extract, then expand) into `salida`.
void hkdf(std::span<const std::uint8_t> clave, std::string_view sal, std::string_view info,
          std::span<std::uint8_t> salida) {
  // A failed fetch leaves ctx null and falls through to the throw below; both free calls accept
  // null.
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  char digest[] = "SHA256";
  // OpenSSL refuses a null buffer even with length 0.
  static std::uint8_t vacio = 0;
  auto ptr = [](const void* p) { return p ? const_cast<void*>(p) : static_cast<void*>(&vacio); };
  OSSL_PARAM p[5];
  int i = 0;
  p[i++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  p[i++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ptr(clave.data()), clave.size());
  if (!sal.empty()) p[i++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, ptr(sal.data()), sal.size());
  p[i++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, ptr(info.data()), info.size());
  p[i] = OSSL_PARAM_construct_end();
  bool bien = ctx && EVP_KDF_derive(ctx, salida.data(), salida.size(), p) == 1;
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  // Without HKDF no session can be sealed; this is a broken installation.
  if (!bien) throw std::runtime_error("HKDF-SHA256 no está disponible");
}

std::array<std::uint8_t, 32> escalar_de_contrasena(std::span<const std::uint8_t> contrasena) {
  // The reduction reads 64 little-endian bytes, so the 16 left at zero are the high ones. Reducing
  // 384 bits modulo an order of about 252 bits leaves a negligible bias.
  std::uint8_t ancho[64] = {};
  hkdf(contrasena, {}, "SPAKE2 pw", std::span(ancho, 48));
  std::array<std::uint8_t, 32> w;
  crypto_core_ed25519_scalar_reduce(w.data(), ancho);
  sodium_memzero(ancho, sizeof ancho);
  return w;
}

const Punto& punto_m() {
  static const Punto p = punto_desde_semilla(SEMILLA_M);
  return p;
}
const Punto& punto_n() {
  static const Punto p = punto_desde_semilla(SEMILLA_N);
  return p;
}

// The length goes first, 8 bytes little-endian (300 is 2c 01 and six zeros), so moving a byte from
// one field to the next changes the digest.
void con_largo(crypto_hash_sha256_state& h, std::span<const std::uint8_t> b) {
  std::uint8_t largo[8];
  std::uint64_t n = b.size();
  for (int i = 0; i < 8; ++i) largo[i] = static_cast<std::uint8_t>(n >> (8 * i));
  crypto_hash_sha256_update(&h, largo, sizeof largo);
  crypto_hash_sha256_update(&h, b.data(), b.size());
}

std::span<const std::uint8_t> bytes_de(std::string_view t) {
  return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

Fallo invalido() { return Fallo(ErrorNucleo::protocolo("apretón inválido")); }

}  // namespace

// Hashing a seed to the curve gives a point whose discrete logarithm nobody knows, which SPAKE2
// needs of its masks. Both sides must use the same seeds. from_uniform reads only the first 32
// bytes of h.
Punto punto_desde_semilla(std::string_view semilla) {
  iniciar_sodio();
  std::uint8_t h[crypto_hash_sha512_BYTES];
  crypto_hash_sha512(h, reinterpret_cast<const unsigned char*>(semilla.data()), semilla.size());
  Punto p;
  crypto_core_ed25519_from_uniform(p.data(), h);
  return p;
}

PuntoSecreto::~PuntoSecreto() { sodium_memzero(data(), size()); }

Spake2::Spake2(LadoSpake lado, std::span<const std::uint8_t> contrasena) : lado_(lado) {
  iniciar_sodio();
  w_ = escalar_de_contrasena(contrasena);
  crypto_core_ed25519_scalar_random(secreto_.data());

  PuntoSecreto publico, ciego, suma;
  crypto_scalarmult_ed25519_base_noclamp(publico.data(), secreto_.data());
  const Punto& mascara = lado == LadoSpake::A ? punto_m() : punto_n();
  // w*M fails only for w = 0, which HKDF output reduced mod L never gives in practice;
  // then the element is just x*G and the exchange fails on the other side.
  if (crypto_scalarmult_ed25519_noclamp(ciego.data(), w_.data(), mascara.data()) == 0)
    crypto_core_ed25519_add(suma.data(), publico.data(), ciego.data());
  else
    std::memcpy(suma.data(), publico.data(), LARGO_PUNTO);
  // The side letter lets terminar refuse this side's own message sent back to it.
  propio_[0] = lado == LadoSpake::A ? 'A' : 'B';
  std::memcpy(propio_.data() + 1, suma.data(), LARGO_PUNTO);
}

Spake2::~Spake2() {
  sodium_memzero(w_.data(), w_.size());
  sodium_memzero(secreto_.data(), secreto_.size());
}

// Side A receives y*G + w*N, subtracts w*N and multiplies by its secret x, giving x*y*G; side B
// reaches the same point with M and y. With another w the mask does not cancel and the point
// differs.
Resultado<Llave> Spake2::terminar(std::span<const std::uint8_t> del_otro) {
  const char lado_otro = lado_ == LadoSpake::A ? 'B' : 'A';
  // The size is checked first because the letter and the point are then read at fixed offsets.
  if (del_otro.size() != LARGO_PARTE || del_otro[0] != lado_otro) return invalido();
  const std::uint8_t* elemento = del_otro.data() + 1;
  // Rejects non-canonical encodings, small-order points (the identity among
  // them) and points outside the prime-order subgroup.
  if (!crypto_core_ed25519_is_valid_point(elemento)) return invalido();

  const Punto& mascara = lado_ == LadoSpake::A ? punto_n() : punto_m();
  PuntoSecreto ciego, sin_mascara, compartido;
  if (crypto_scalarmult_ed25519_noclamp(ciego.data(), w_.data(), mascara.data()) != 0) return invalido();
  crypto_core_ed25519_sub(sin_mascara.data(), elemento, ciego.data());
  if (crypto_scalarmult_ed25519_noclamp(compartido.data(), secreto_.data(), sin_mascara.data()) != 0)
    return invalido();  // the peer sent exactly w*mask: the result would be the identity

  // A's message is hashed first on both sides; hashing one's own first would give two different
  // keys.
  std::span<const std::uint8_t> msg_a = lado_ == LadoSpake::A ? std::span<const std::uint8_t>(propio_) : del_otro;
  std::span<const std::uint8_t> msg_b = lado_ == LadoSpake::A ? del_otro : std::span<const std::uint8_t>(propio_);
  crypto_hash_sha256_state h;
  crypto_hash_sha256_init(&h);
  con_largo(h, bytes_de(IDENTIDAD_VISOR));
  con_largo(h, bytes_de(IDENTIDAD_ANFITRION));
  con_largo(h, msg_a);
  con_largo(h, msg_b);
  con_largo(h, compartido);
  con_largo(h, w_);
  Llave llave;
  crypto_hash_sha256_final(&h, llave.datos());
  // The state has absorbed the shared point and w, so it is wiped like them.
  sodium_memzero(&h, sizeof h);
  return llave;
}

// Distinct labels give each direction its own key, so both counters can start at 0 without
// repeating a nonce under one key.
LlavesSesion derivar_llaves_sesion(const Llave& k) {
  LlavesSesion l;
  hkdf(k.bytes(), SAL_LLAVES, "visor -> anfitrion", std::span(l.visor_a_anfitrion.datos(), LARGO_LLAVE));
  hkdf(k.bytes(), SAL_LLAVES, "anfitrion -> visor", std::span(l.anfitrion_a_visor.datos(), LARGO_LLAVE));
  return l;
}

}  // namespace nucleo
