// A datagram on the direct path's socket while waiting for STUN answers:
// from a STUN server, the peer or anybody who knows the port.
#include "directa/stun.hpp"
#include "fuzz/objetivo.hpp"

using namespace encuentro::directa;
using prueba::fuzz::exigir;

VURNO_FUZZ(stun, BYTES_RECEPCION_STUN) {
  std::span<const std::uint8_t> datagrama(datos, n);
  auto id = id_de_datagrama(datagrama);
  exigir(id.has_value() == (n >= BYTES_CABECERA_STUN));
  auto direccion = leer_respuesta_stun(datagrama);
  exigir(!direccion || (id && direccion->address().is_v4()));
}
