#pragma once
// One cycle of keeping a clipboard in step with the peer's, shared by the
// host's watcher and the viewer's clipboard thread: take a starting point,
// wait a moment for a peer text and apply it, then look for a local change
// to send. The text already on the clipboard at the start, texts the peer
// sent, repeats and empty texts are never sent.
#include <optional>
#include <string>

#include "portapapeles/acceso.hpp"
#include "portapapeles/buzon.hpp"

namespace nucleo {

struct FotoPortapapeles {
  std::optional<std::uint64_t> contador;
  std::optional<std::string> ultimo;  // the last text seen
  bool esperar_base = false;          // the next good read is only a starting point
};

FotoPortapapeles foto_portapapeles(AccesoPortapapeles& portapapeles);

// A peer text, nothing after `espera`, or the channel closed.
TextoRemoto esperar_texto_remoto(ReceptorTextos& canal, std::chrono::milliseconds espera);

void aplicar_texto_remoto(FotoPortapapeles& foto, AccesoPortapapeles& portapapeles, std::string texto);

// The local clipboard's text when it changed and should go to the peer.
std::optional<std::string> leer_cambio_portapapeles(FotoPortapapeles& foto, AccesoPortapapeles& portapapeles);

}  // namespace nucleo
