#include "sistema/borrar.hpp"

#include <sodium.h>

namespace nucleo {

void borrar_texto(std::string& texto) {
  // capacity() covers the short-string buffer too, where a move leaves bytes.
  sodium_memzero(texto.data(), texto.capacity());
  texto.clear();
}

}  // namespace nucleo
