// The peer's "CANDIDATOS" text, relayed unchecked by the server. What reads
// is written back the way this side writes its own, and reads the same.
#include "directa/candidatos.hpp"
#include "fuzz/objetivo.hpp"

using namespace encuentro::directa;
using prueba::fuzz::exigir;

VURNO_FUZZ(candidatos, MAX_TEXTO_CANDIDATOS + 64) {
  auto leidos = leer_candidatos(prueba::fuzz::como_texto(datos, n));
  if (!leidos) return;
  exigir(leidos->direcciones.size() <= MAX_DIRECCIONES_PAR);
  std::string texto = texto_candidatos(*leidos);
  if (texto.size() > MAX_TEXTO_CANDIDATOS) return;
  auto otra_vez = leer_candidatos(texto);
  exigir(otra_vez.has_value());
  exigir(otra_vez->direcciones == leidos->direcciones && otra_vez->certificado == leidos->certificado);
  exigir(!leidos->certificado || otra_vez->llave == leidos->llave);
}
