// The frame reader as a peer reaches it: what arrives on the connection is
// read by a Lector from memory through the program's own framing code.
//
// The first input byte is the mode:
//   bit 0     the reader holds the session key;
//   bit 1     each whole class-1 frame's payload is sealed here first, with
//             the counter the reader expects, so opening succeeds and the
//             decoder behind it is reached;
//   bits 2-7  at most this many bytes arrive per read (0: all at once).
// The rest is the stream. A frame that announces more than the input holds
// is cut to one byte past its end: the reader takes the same path (payload
// buffer, short stream) without a 16 MiB buffer per input.
#include <algorithm>
#include <memory>

#include "apoyo/fuente_memoria.hpp"
#include "canal/canal.hpp"
#include "fuzz/objetivo.hpp"
#include "protocolo/codec.hpp"
#include "protocolo/depurar.hpp"

using namespace nucleo;

namespace {

// Small, so long inputs also cross refills.
constexpr std::size_t CAPACIDAD_FUZZ = 4096;

const Llave& llave_fuzz() {
  static const Llave llave = [] {
    std::array<std::uint8_t, LARGO_LLAVE> b;
    b.fill(0x42);
    return Llave(b);
  }();
  return llave;
}

std::uint32_t leer_be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void poner_be32(std::uint8_t* p, std::uint32_t v) { p[0] = v >> 24, p[1] = v >> 16, p[2] = v >> 8, p[3] = v; }

Bytes preparar(std::span<const std::uint8_t> entrada, bool sellar) {
  Bytes salida;
  salida.reserve(entrada.size() + 64);
  std::uint64_t contador = 0;
  while (entrada.size() >= 4) {
    std::uint32_t n = leer_be32(entrada.data());
    std::size_t queda = entrada.size() - 4;
    if (n < LARGO_MINIMO || n > LARGO_MAXIMO) break;  // refused before anything else is read
    if (n > queda + 1) n = static_cast<std::uint32_t>(std::max<std::size_t>(queda + 1, LARGO_MINIMO));
    if (n > queda) {
      std::uint8_t cabeza[4];
      poner_be32(cabeza, n);
      salida.insert(salida.end(), cabeza, cabeza + 4);
      salida.insert(salida.end(), entrada.begin() + 4, entrada.end());
      return salida;
    }
    auto trama = entrada.subspan(0, 4 + n);
    entrada = entrada.subspan(4 + n);
    if (!sellar || trama[4] != CLASE_SELLADO) {
      salida.insert(salida.end(), trama.begin(), trama.end());
      continue;
    }
    std::size_t claro = n - 1, inicio = salida.size();
    salida.resize(inicio + 5 + claro + LARGO_ETIQUETA);
    std::uint8_t* p = salida.data() + inicio;
    poner_be32(p, static_cast<std::uint32_t>(n + LARGO_ETIQUETA));
    p[4] = CLASE_SELLADO;
    std::uint8_t nonce[LARGO_NONCE] = {};
    for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(contador >> (8 * (7 - i)));
    ++contador;
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(p + 5, p + 5 + claro, nullptr, trama.data() + 5, claro,
                                                       nullptr, 0, nullptr, nonce, llave_fuzz().datos());
  }
  salida.insert(salida.end(), entrada.begin(), entrada.end());
  return salida;
}

}  // namespace

VURNO_FUZZ(trama, 65536) {
  if (n == 0) return;
  const std::uint8_t modo = datos[0];
  static const int sodio = sodium_init();
  (void)sodio;
  Bytes flujo = preparar({datos + 1, n - 1}, modo & 2);

  Lector lector(std::make_unique<prueba::FuenteMemoria>(flujo, modo >> 2), CAPACIDAD_FUZZ);
  if (modo & 1) lector.instalar_llave(llave_fuzz());
  std::size_t leidos = 0;
  while (auto m = leer_mensaje(lector)) {
    // Whatever the reader accepts, the writer can send again.
    prueba::fuzz::exigir(codificar_mensaje(*m).has_value());
    (void)depurar_mensaje_corto(*m);
    prueba::fuzz::exigir(++leidos <= flujo.size() / 5);  // every frame costs at least 5 bytes
  }
}
