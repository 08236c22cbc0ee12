// The body decoder, with the round trip: what decodes encodes again, and
// decoding that gives the same message and the same bytes.
#include <cstring>

#include "fuzz/objetivo.hpp"
#include "protocolo/codec.hpp"
#include "protocolo/depurar.hpp"

using namespace nucleo;

namespace {

// NaN is never equal to itself; the bits are what must survive.
bool igual(const Mensaje& a, const Mensaje& b) {
  auto* ra = std::get_if<msg::Raton>(&a);
  auto* rb = std::get_if<msg::Raton>(&b);
  if (ra && rb)
    return std::memcmp(&ra->x, &rb->x, sizeof(float)) == 0 && std::memcmp(&ra->y, &rb->y, sizeof(float)) == 0;
  return a == b;
}

}  // namespace

VURNO_FUZZ(mensaje, 65536) {
  auto m = decodificar_mensaje(Bytes(datos, datos + n));
  if (!m) {
    prueba::fuzz::exigir(m.error().tipo == TipoError::Protocolo && !m.error().texto.empty());
    return;
  }
  (void)depurar_mensaje(*m);
  auto cuerpo = codificar_mensaje(*m);
  prueba::fuzz::exigir(cuerpo.has_value());
  prueba::fuzz::exigir(!cuerpo->empty() && cuerpo->front() == datos[0]);
  auto otra = decodificar_mensaje(*cuerpo);
  prueba::fuzz::exigir(otra.has_value() && igual(*m, *otra));
  auto otro_cuerpo = codificar_mensaje(*otra);
  prueba::fuzz::exigir(otro_cuerpo.has_value() && *otro_cuerpo == *cuerpo);
}
