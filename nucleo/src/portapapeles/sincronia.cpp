#include "portapapeles/sincronia.hpp"

namespace nucleo {

namespace {

bool cabe(const std::string& texto) { return !texto.empty() && texto.size() <= LIMITE_TEXTO; }

}  // namespace

FotoPortapapeles foto_portapapeles(AccesoPortapapeles& portapapeles) {
  FotoPortapapeles foto;
  foto.contador = portapapeles.contador();
  if (foto.contador) return foto;
  auto texto = portapapeles.leer_texto();
  if (texto) foto.ultimo = std::move(*texto);
  // A clipboard that cannot be read now: what it holds once it answers is
  // still the starting text, not a copy made during the session.
  else foto.esperar_base = texto.error() == FalloPortapapeles::Ocupado;
  return foto;
}

TextoRemoto esperar_texto_remoto(ReceptorTextos& canal, std::chrono::milliseconds espera) {
  return canal.esperar_hasta(std::chrono::steady_clock::now() + espera);
}

void aplicar_texto_remoto(FotoPortapapeles& foto, AccesoPortapapeles& portapapeles, std::string texto) {
  if (!cabe(texto) || !portapapeles.escribir_texto(texto)) return;
  // Remembered, so it does not travel back to where it came from.
  foto.ultimo = std::move(texto);
  foto.esperar_base = false;
}

std::optional<std::string> leer_cambio_portapapeles(FotoPortapapeles& foto, AccesoPortapapeles& portapapeles) {
  auto contador = portapapeles.contador();
  if (foto.contador && contador && *foto.contador == *contador) return std::nullopt;
  auto texto = portapapeles.leer_texto();
  if (!texto) {
    if (texto.error() != FalloPortapapeles::Ocupado) {
      foto.contador = contador;
      foto.esperar_base = false;
    }
    return std::nullopt;
  }
  foto.contador = contador;
  if (foto.esperar_base) {
    foto.esperar_base = false;
    foto.ultimo = std::move(*texto);
    return std::nullopt;
  }
  if (texto->empty() || (foto.ultimo && *foto.ultimo == *texto)) return std::nullopt;
  foto.ultimo = *texto;
  // A longer text is remembered, so it is not sent later either.
  if (texto->size() > LIMITE_TEXTO) return std::nullopt;
  return std::move(*texto);
}

}  // namespace nucleo
