// A text the server pushes on the host's registration connection. A call
// that reads is written back in the push's form and reads the same.
#include "fuzz/objetivo.hpp"
#include "registro/llamada.hpp"

using namespace encuentro;
using prueba::fuzz::exigir;

VURNO_FUZZ(llamada, 4096) {
  auto llamada = leer_llamada(prueba::fuzz::como_texto(datos, n));
  if (!llamada) return;
  exigir(llamada->desatendido || !llamada->extra);
  std::string texto = std::string(kPrefijoLlamada) + std::to_string(llamada->numero);
  if (llamada->desatendido) texto += " desatendido";
  if (llamada->extra) {
    exigir(!llamada->extra->empty() && llamada->extra->find(' ') == std::string::npos);
    texto += " " + *llamada->extra;
  }
  exigir(leer_llamada(texto) == llamada);
}
