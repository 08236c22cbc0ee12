// The server text as the user typed it (or as "ajustes.json" holds it),
// turned into the address the program connects to.
#include "fuzz/objetivo.hpp"
#include "lib/servidor.hpp"

using namespace encuentro;
using prueba::fuzz::exigir;

VURNO_FUZZ(servidor, 4096) {
  std::string_view texto = prueba::fuzz::como_texto(datos, n);
  std::string url = url_del_servidor(texto);
  exigir(url.starts_with("ws://") || url.starts_with("wss://"));
  exigir(url.ends_with("/"));
  (void)servidor_es_remoto(texto);
  if (auto destino = leer_url_ws(url)) {
    exigir(!destino->host.empty() && destino->ruta.starts_with("/"));
    exigir(destino->seguro == url.starts_with("wss://"));
    for (char c : destino->host + destino->ruta) exigir(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
  }
}
