#include "anfitrion/codigo.hpp"

#include <sodium.h>

namespace nucleo {

std::string formatear_codigo(std::uint32_t valor) {
  std::string texto(CIFRAS_CODIGO, '0');
  for (int i = CIFRAS_CODIGO - 1; i >= 0 && valor > 0; --i, valor /= 10) texto[i] = static_cast<char>('0' + valor % 10);
  return texto;
}

std::string nuevo_codigo() {
  static const int sodio = sodium_init();
  (void)sodio;
  // randombytes_uniform rejects the values that would bias the remainder.
  return formatear_codigo(randombytes_uniform(CODIGOS_POSIBLES));
}

}  // namespace nucleo
