// The access permit as it arrives with a call. Mode byte, bit 0: the rest
// is the hex text as received (the hex reader meets anything); otherwise it
// is the decoded text, written out in hex here so the token reader is
// reached.
#include <array>
#include <string>

#include "anfitrion/boleto.hpp"
#include "fuzz/objetivo.hpp"

using namespace nucleo;

namespace {

constexpr std::uint64_t PROPIO_ID = 123456789;
constexpr std::uint64_t AHORA = 1700000000;

std::string en_hex(std::string_view texto) {
  static constexpr char DIGITOS[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(texto.size() * 2);
  for (unsigned char c : texto) hex += DIGITOS[c >> 4], hex += DIGITOS[c & 15];
  return hex;
}

}  // namespace

VURNO_FUZZ(boleto, 8192) {
  if (n == 0) return;
  std::string_view resto = prueba::fuzz::como_texto(datos + 1, n - 1);
  std::string texto = (datos[0] & 1) ? std::string(resto) : en_hex(resto);
  static const std::array<std::uint8_t, 32> llave{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto b = verificar_boleto(texto, llave, PROPIO_ID, AHORA);
  if (!b) return;
  prueba::fuzz::exigir(b->anfitrion == PROPIO_ID);
  prueba::fuzz::exigir(b->vence >= AHORA - GRACIA_BOLETO);
  prueba::fuzz::exigir(b->clave.size() == 64 && b->clave.find_first_not_of("0123456789abcdef") == std::string::npos);
}
