// A reply line of the rendezvous server, judged against every keyword a
// request waits for, and read as a presence answer.
#include "cliente/peticiones.hpp"
#include "fuzz/objetivo.hpp"

using namespace encuentro;
using prueba::fuzz::exigir;

VURNO_FUZZ(respuesta, 4096) {
  std::string_view linea = prueba::fuzz::como_texto(datos, n);
  for (std::string_view clave : {kRespuestaOk, kRespuestaEnLinea, kRespuestaUnidos}) {
    auto r = clasificar_respuesta(linea, clave);
    exigir(!r || linea.starts_with(clave));
  }
  (void)permite_directa(linea);
  auto ids = leer_en_linea(linea);
  exigir(ids.size() <= n / 2 + 1);  // each ID takes a digit and a comma at least
}
