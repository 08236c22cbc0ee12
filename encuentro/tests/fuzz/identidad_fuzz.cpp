// The identity text read back from "ajustes.json", and a typed device ID.
// An identity that reads is written back and reads the same.
#include "fuzz/objetivo.hpp"
#include "texto/hex.hpp"
#include "lib/id_equipo.hpp"

using namespace encuentro;
using prueba::fuzz::exigir;

VURNO_FUZZ(identidad, 4096) {
  std::string_view texto = prueba::fuzz::como_texto(datos, n);
  if (auto id = leer_id(texto)) exigir(*id >= kIdMenor && *id <= kIdMayor);
  if (auto bytes = nucleo::decodificar_hex(texto)) exigir(bytes->size() * 2 == n);
  auto identidad = leer_identidad(texto);
  if (!identidad) return;
  exigir(identidad->id >= kIdMenor && identidad->id <= kIdMayor);
  std::string escrita = formatear_identidad(*identidad);
  exigir(leer_identidad(escrita) == identidad);
}
